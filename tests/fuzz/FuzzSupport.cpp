#include "FuzzSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace tovek::fuzzing
{

void startJuce()
{
    // Never torn down: at exit JUCE's list of objects to delete at shutdown
    // may be destroyed before a static initialiser would use it. What JUCE
    // holds stays reachable, which the leak check does not count.
    static const auto* const juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

juce::File workFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tovek-fuzz-" + juce::String (::getpid()));
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

const char* extensionFor (const std::uint8_t* data, size_t size)
{
    const auto startsWith = [data, size] (const char* magic) {
        return size >= std::strlen (magic) && std::memcmp (data, magic, std::strlen (magic)) == 0;
    };

    if (startsWith ("FORM"))
        return ".aif";
    if (startsWith ("fLaC"))
        return ".flac";
    if (startsWith ("OggS"))
        return ".ogg";
    return ".wav";
}

juce::File writeInputFile (const juce::String& stem, const std::uint8_t* data, size_t size)
{
    const auto file = workFolder().getChildFile (stem + extensionFor (data, size));
    file.replaceWithData (data, size);
    return file;
}

std::unique_ptr<juce::AudioProcessor> createPreparedProcessor (double sampleRate, int blockSize)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

void dispatchPendingMessages()
{
    // Messages are delivered in the order they were posted, so once this
    // one has arrived, every one posted before it has been handled.
    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });

    while (! *arrived)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

} // namespace tovek::fuzzing
