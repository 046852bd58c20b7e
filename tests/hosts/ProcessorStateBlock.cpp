/*
 * Unpacks and repacks the processor's own state inside a hosted VST3 state block. The host block
 * is XML in JUCE's binary form, and its IComponent child holds the component state in base64. That
 * component state is the processor's block followed by the wrapper's trailer, which ends in a size
 * field and a marker string. read finds the trailer from the end and parses the processor block
 * before it. replaced writes new processor XML, reattaches the unchanged trailer and re-encodes
 * the host block.
 */
#include "ProcessorStateBlock.h"

#include <cstring>

namespace processorState
{
    namespace
    {
        constexpr const char* componentTag = "IComponent";
        constexpr const char* wrapperMarker = "JUCEPrivateData";

        juce::MemoryBlock componentBlock (const juce::XmlElement& hostXml)
        {
            juce::MemoryBlock block;

            if (auto* component = hostXml.getChildByName (componentTag))
                if (! block.fromBase64Encoding (component->getAllSubText()))
                    block.reset();

            return block;
        }

        // The wrapper appends [int64 0][private data][int64 size][marker] after
        // the processor's block; returns the processor block's length, or -1.
        juce::int64 processorBlockLength (const juce::MemoryBlock& component)
        {
            const auto markerLength = (juce::int64) std::strlen (wrapperMarker);
            const auto total = (juce::int64) component.getSize();

            // The trailer needs the marker plus two 8-byte integers.
            if (total < markerLength + 16)
                return -1;

            const auto* bytes = static_cast<const char*> (component.getData());

            if (std::memcmp (bytes + total - markerLength, wrapperMarker, (size_t) markerLength) != 0)
                return -1;

            juce::int64 privateSize = 0;
            // The private-data size is read in native byte order; memcpy avoids a misaligned read.
            std::memcpy (&privateSize, bytes + total - markerLength - 8, 8);

            // With a 215-byte block, the 15-byte marker and a private size of 50, the processor
            // block is 215 - 15 - 8 - 50 - 8 = 134 bytes.
            const auto length = total - markerLength - 8 - privateSize - 8;
            return (privateSize < 0 || length < 0) ? -1 : length;
        }
    }

    std::unique_ptr<juce::XmlElement> read (const juce::MemoryBlock& hostState)
    {
        const auto component = componentState (hostState);
        const auto length = processorBlockLength (component);

        // A zero-length processor block is treated like a missing one.
        if (length <= 0)
            return nullptr;

        // Parses only the processor's part, leaving the wrapper's trailer out.
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) length);
    }

    juce::MemoryBlock replaced (const juce::MemoryBlock& hostState, const juce::XmlElement& processorXml)
    {
        const auto component = componentState (hostState);
        const auto length = processorBlockLength (component);

        if (length <= 0)
            return {};

        juce::MemoryBlock newComponent;
        juce::AudioProcessor::copyXmlToBinary (processorXml, newComponent);
        // The whole original trailer, from the leading zero through the marker, is appended
        // unchanged. Its fields count back from the end, so the new processor block may differ in
        // length.
        newComponent.append (static_cast<const char*> (component.getData()) + length,
                             component.getSize() - (size_t) length);
        return withComponentState (hostState, newComponent);
    }

    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        return hostXml == nullptr ? juce::MemoryBlock() : componentBlock (*hostXml);
    }

    juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
    {
        const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        // Without an IComponent child there is nowhere to put the component, so the result is
        // empty rather than a host block lacking it.
        if (hostXml == nullptr || hostXml->getChildByName (componentTag) == nullptr)
            return {};

        // Replaces the old base64 text rather than adding a second text element beside it.
        hostXml->getChildByName (componentTag)->deleteAllTextElements();
        hostXml->getChildByName (componentTag)->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*hostXml, result);
        return result;
    }
}
