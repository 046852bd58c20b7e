#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A host keeps the state that JUCE's VST3 hosting saves as one opaque block:
// the plug-in component's state (the processor's XML block followed by the
// wrapper's private data) and the edit controller's state. These helpers reach
// the processor's XML inside it, as a host's project file would be edited.
namespace processorState
{
    // The processor's state tree in a saved host state; null if the block is not one.
    std::unique_ptr<juce::XmlElement> read (const juce::MemoryBlock& hostState);

    // The saved host state with the processor's XML replaced; empty if the block is not one.
    juce::MemoryBlock replaced (const juce::MemoryBlock& hostState, const juce::XmlElement& processorXml);

    // The plug-in component's state inside a saved host state; empty if there is none.
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);

    // The saved host state with the component's state replaced by any bytes;
    // empty if the block is not a host state.
    juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component);
}
