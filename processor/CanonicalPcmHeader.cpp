#include "CanonicalPcmHeader.h"

#include <limits>

namespace tovek
{
namespace
{
juce::MemoryBlock wavHeader (const PcmLayout& layout, juce::int64 dataBytes)
{
    constexpr int headerBytes = 12 + 8 + 28 + 8 + 16 + 8;
    const int frameBytes = layout.bytesPerFrame();

    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 (headerBytes - 8 + dataBytes);
    out.writeInt64 (dataBytes);
    out.writeInt64 (layout.frames);
    out.writeInt (0); // no table of other chunks' lengths
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (layout.isFloat ? 3 : 1);
    out.writeShort ((short) layout.channels);
    out.writeInt ((int) layout.sampleRate);
    out.writeInt ((int) (juce::uint32) ((juce::int64) layout.sampleRate * frameBytes));
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) layout.containerBits);
    out.write ("data", 4);
    out.writeInt (-1); // the length is the size chunk's
    jassert (out.getDataSize() == headerBytes);
    return out.getMemoryBlock();
}

// The rate as an 80-bit extended float: a whole number below 2^30 is exact.
void writeExtended (juce::MemoryOutputStream& out, double rate)
{
    const auto whole = (juce::uint64) rate;
    int exponent = 0;
    while ((whole >> (exponent + 1)) != 0)
        ++exponent;
    out.writeShortBigEndian ((short) (16383 + exponent));
    out.writeInt64BigEndian ((juce::int64) (whole << (63 - exponent)));
}

juce::MemoryBlock aiffHeader (const PcmLayout& layout, juce::int64 dataBytes)
{
    // A declared frame count fits 32 bits in an AIFF file, and so does its
    // sound data chunk's length.
    const auto soundLength = juce::jmin<juce::int64> (8 + dataBytes, std::numeric_limits<juce::uint32>::max());

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) juce::jmin<juce::int64> (4 + 8 + 24 + 8 + soundLength, std::numeric_limits<juce::int32>::max()));
    out.write ("AIFC", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (24);
    out.writeShortBigEndian ((short) layout.channels);
    out.writeIntBigEndian ((int) layout.frames);
    out.writeShortBigEndian ((short) layout.containerBits);
    writeExtended (out, layout.sampleRate);
    out.write (layout.isFloat ? "fl32" : layout.littleEndian ? "sowt" : "NONE", 4);
    out.writeShort (0); // an empty name, padded to an even length
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (juce::uint32) soundLength);
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    return out.getMemoryBlock();
}
} // namespace

juce::MemoryBlock canonicalPcmHeader (const PcmLayout& layout)
{
    const auto dataBytes = layout.frames * layout.bytesPerFrame();
    return layout.aiff ? aiffHeader (layout, dataBytes) : wavHeader (layout, dataBytes);
}

} // namespace tovek
