#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built VST3 bundle, loaded the way a host loads it: through JUCE's VST3
// hosting, never by linking the plug-in's code.
namespace hosted
{
    // The bundle under test, named by the TOVEK_VST3_BUNDLE environment variable.
    juce::File bundleUnderTest();

    // Scans the bundle; fills in the one description it must contain.
    juce::Result describe (const juce::File& bundle, juce::PluginDescription& description);

    // A new instance of the bundle's plug-in; on failure null, with the reason in error.
    std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::File& bundle,
                                                            double sampleRate,
                                                            int blockSize,
                                                            juce::String& error);

    // Lets the message thread deliver what the plug-in posted to it.
    void runMessageLoopFor (int milliseconds);
}
