#include "PcmHeaderCheck.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tovek
{
namespace
{
// Bytes at an offset, as the readers see them: what lies past the end of the
// file reads as nothing, and a field not read whole as zero.
bool readWhole (int descriptor, juce::int64 offset, void* destination, size_t bytes)
{
    if (offset < 0)
        return false;

    ssize_t got;
    do
        got = ::pread (descriptor, destination, bytes, (off_t) offset);
    while (got < 0 && errno == EINTR);

    return got == (ssize_t) bytes;
}

// A chunk's four-character tag; all zeros where it is not read whole.
struct Tag
{
    char bytes[4] {};

    bool is (const char* tag) const { return std::memcmp (bytes, tag, 4) == 0; }

    bool isAnyOf (std::initializer_list<const char*> tags) const
    {
        for (const auto* tag : tags)
            if (is (tag))
                return true;
        return false;
    }
};

Tag tagAt (int descriptor, juce::int64 offset)
{
    Tag tag;
    if (! readWhole (descriptor, offset, tag.bytes, 4))
        std::memset (tag.bytes, 0, 4);
    return tag;
}

juce::uint32 littleEndian32 (int descriptor, juce::int64 offset)
{
    juce::uint8 b[4];
    return readWhole (descriptor, offset, b, 4) ? juce::ByteOrder::littleEndianInt (b) : 0;
}

juce::int64 littleEndian64 (int descriptor, juce::int64 offset)
{
    juce::uint8 b[8];
    return readWhole (descriptor, offset, b, 8) ? (juce::int64) juce::ByteOrder::littleEndianInt64 (b) : 0;
}

juce::uint32 bigEndian32 (int descriptor, juce::int64 offset)
{
    juce::uint8 b[4];
    return readWhole (descriptor, offset, b, 4) ? juce::ByteOrder::bigEndianInt (b) : 0;
}

// The reader steps from label to label until it reaches the list's end. A
// label whose header lies past the end of the file reads as empty, and the
// reader stays where it is; short of the end of the file every label moves
// it on by at least its header (a length field of 0xffffffff, rounded up to
// an even length in 32 bits, counts as 0).
bool cueLabelsRunPastTheEnd (int descriptor, juce::int64 label, juce::int64 listEnd, juce::int64 fileLength)
{
    if (listEnd <= fileLength)
        return false;

    while (label < listEnd)
    {
        if (label + 8 > fileLength)
            return true;
        const auto length = littleEndian32 (descriptor, label + 4);
        label += 8 + (juce::uint32) (length + (length & 1));
    }
    return false;
}
} // namespace

bool wavHeaderWouldHangOrFlood (int descriptor, juce::int64 fileLength)
{
    const auto container = tagAt (descriptor, 0);
    const bool rf64 = container.is ("RF64");
    if ((! rf64 && ! container.is ("RIFF")) || ! tagAt (descriptor, 8).is ("WAVE"))
        return false;

    juce::uint64 end = rf64 ? 0 : (juce::uint64) littleEndian32 (descriptor, 4) + 8;
    juce::int64 chunk = 12, rf64DataLength = 0;
    if (rf64)
    {
        // Without its size chunk first, the reader reads no chunk at all.
        const auto length = littleEndian32 (descriptor, 16);
        if (! tagAt (descriptor, 12).is ("ds64") || length < 28)
            return false;
        end = (juce::uint64) littleEndian64 (descriptor, 20) + 8;
        rf64DataLength = littleEndian64 (descriptor, 28);
        chunk = 20 + (juce::int64) length + (length & 1);
    }

    while ((juce::uint64) chunk < end && chunk < fileLength)
    {
        const auto tag = tagAt (descriptor, chunk);
        const auto length = littleEndian32 (descriptor, chunk + 4);
        const auto content = chunk + 8;
        const bool rf64Data = rf64 && rf64DataLength > 0 && tag.is ("data");
        const auto chunkEnd = rf64Data ? content + juce::jmin (rf64DataLength, fileLength) : content + (juce::int64) length + (length & 1);

        if (tag.isAnyOf ({ "bext", "smpl", "inst", "INST", "cue " }) && (juce::int64) length > fileLength - content)
            return true;

        if (tag.is ("LIST") && tagAt (descriptor, content).is ("adtl")
            && cueLabelsRunPastTheEnd (descriptor, content + 4, chunkEnd, fileLength))
            return true;

        // An empty chunk of a kind it does not read ends the reader's walk.
        const bool read = tag.isAnyOf ({ "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" });
        if (! read && chunkEnd <= content)
            return false;

        chunk = chunkEnd;
    }
    return false;
}

bool aiffHeaderWouldHangOrFlood (int descriptor, juce::int64 fileLength)
{
    if (! tagAt (descriptor, 0).is ("FORM") || ! tagAt (descriptor, 8).isAnyOf ({ "AIFF", "AIFC" }))
        return false;

    const auto end = 8 + (juce::int64) (juce::int32) bigEndian32 (descriptor, 4);
    juce::int64 chunk = 12;

    while (chunk < end && chunk < fileLength)
    {
        const auto length = bigEndian32 (descriptor, chunk + 4);
        const auto content = chunk + 8;

        if (tagAt (descriptor, chunk).is ("INST") && (juce::int64) length > fileLength - content)
            return true;

        const auto chunkEnd = content + (juce::int64) length;
        chunk = chunkEnd + (chunkEnd & 1);
    }
    return false;
}

} // namespace tovek
