/*
 * Helpers that save and restore a hosted instance's state and edit the cabinet file path inside
 * it, plus writers for test impulse files and a temporary folder. The path edits go through
 * processorState, which unpacks the processor's XML from the host's saved block and packs it back.
 */
#include "HostedState.h"

#include "HostTestSignals.h"
#include "HostedBundle.h"
#include "ProcessorStateBlock.h"
#include "TestImpulses.h"

namespace hostedState
{
    juce::MemoryBlock save (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
    {
        instance.setStateInformation (state.getData(), (int) state.getSize());
        // A fixed 300 ms wait; a reload of the named file that takes longer is not waited for.
        hosted::runMessageLoopFor (300);
    }

    juce::MemoryBlock withCabinetPath (const juce::MemoryBlock& hostState, const juce::String& path)
    {
        auto xml = processorState::read (hostState);

        // An empty block tells the caller that no processor XML could be found to edit.
        if (xml == nullptr)
            return {};

        xml->setAttribute ("cabinetIR", path);
        return processorState::replaced (hostState, *xml);
    }

    juce::String cabinetPathIn (const juce::MemoryBlock& hostState)
    {
        auto xml = processorState::read (hostState);
        // Returns a marker text instead of an empty string, so a failed comparison shows that the
        // state was unreadable.
        return xml == nullptr ? juce::String ("<no processor state in the saved block>")
                              : xml->getStringAttribute ("cabinetIR");
    }

    juce::File writeEchoImpulse (const juce::File& folder)
    {
        juce::AudioBuffer<float> impulse (1, 4800);
        impulse.clear();
        // 4800 samples at 48 kHz is 100 ms; the single spike at sample 1440 is the 30 ms echo.
        impulse.setSample (0, 1440, 0.9f);

        const auto file = folder.getChildFile (juce::CharPointer_UTF8 ("room & echo \xc3\xb8.wav"));
        return hostSignals::writeWav (file, impulse) ? file : juce::File();
    }

    juce::File writeLongRoomImpulse (const juce::File& folder)
    {
        const auto file = folder.getChildFile ("long room.wav");
        // 480000 samples at 48 kHz gives 10 s.
        return hostSignals::writeWav (file, tovek::testing::makeDecayingNoiseImpulse (480000)) ? file : juce::File();
    }
}

// Picks a child name of the temp directory that does not exist yet, so concurrent tests don't
// share a folder.
ScratchFolder::ScratchFolder()
    : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("tovek-host-test", {}, false))
{
    file.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    file.deleteRecursively();
}
