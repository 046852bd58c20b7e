#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Saving and restoring a hosted instance's state, and the cabinet impulse
// file that a state names, as a host and its project files handle them.
namespace hostedState
{
    juce::MemoryBlock save (juce::AudioPluginInstance& instance);

    // Restores and lets the message thread run the processor's asynchronous
    // reload of a named impulse file.
    void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);

    // The saved state with the processor's "cabinetIR" property set to path;
    // empty if the state holds no processor block.
    juce::MemoryBlock withCabinetPath (const juce::MemoryBlock& hostState, const juce::String& path);

    // The "cabinetIR" property of the processor's state, or a note that there is none.
    juce::String cabinetPathIn (const juce::MemoryBlock& hostState);

    // A distinctive cabinet: one echo 30 ms late, nothing like a speaker. Its
    // name has a space, an ampersand and a non-ASCII letter. Empty if not written.
    juce::File writeEchoImpulse (const juce::File& folder);

    // A two-channel room of 10 s, the longest response the cabinet takes.
    // Empty if not written.
    juce::File writeLongRoomImpulse (const juce::File& folder);
}

// A temporary folder that is removed with everything in it.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File file;
};
