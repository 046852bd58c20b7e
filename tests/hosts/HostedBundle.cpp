/*
 * Finds the plug-in bundle from the environment, scans it through JUCE's VST3 format and creates
 * instances from the single description found. It also runs the message loop so that messages the
 * plug-in posts get delivered.
 */
#include "HostedBundle.h"

namespace hosted
{
    juce::File bundleUnderTest()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("TOVEK_VST3_BUNDLE", {}));
    }

    juce::Result describe (const juce::File& bundle, juce::PluginDescription& description)
    {
        if (! bundle.exists())
            return juce::Result::fail ("no VST3 bundle at '" + bundle.getFullPathName() + "'");

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        // Zero classes or more than one are both errors, so the description copied below is never
        // chosen arbitrarily.
        if (found.size() != 1)
            return juce::Result::fail ("scanning '" + bundle.getFullPathName() + "' found "
                                       + juce::String (found.size()) + " plug-in classes instead of one");

        description = *found.getFirst();
        return juce::Result::ok();
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::File& bundle,
                                                            double sampleRate,
                                                            int blockSize,
                                                            juce::String& error)
    {
        juce::PluginDescription description;
        const auto described = describe (bundle, description);

        if (described.failed())
        {
            error = described.getErrorMessage();
            return nullptr;
        }

        juce::VST3PluginFormat format;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

        // Guarantees a non-empty error on every null return, so callers can print it.
        if (instance == nullptr && error.isEmpty())
            error = "the VST3 hosting returned no instance";

        return instance;
    }

    void runMessageLoopFor (int milliseconds)
    {
        // Blocks the calling thread while dispatching messages; it must be called on the message
        // thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}
