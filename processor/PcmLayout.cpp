#include "PcmLayout.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace tovek
{
namespace
{
// The framework's WAV and AIFF decoders move whole frames through a buffer of
// this many bytes; a wider frame fits no time, and the read loops for ever.
constexpr int widestFrameBytes = 480 * 3 * 4;

// Bytes of the file at an offset, read whole or not at all, through a window
// of a few kilobytes: a walk over many small chunks costs a system call per
// window, not per chunk.
class FileBytes
{
public:
    FileBytes (int descriptorToRead, juce::int64 fileLength) : descriptor (descriptorToRead), length (fileLength) {}

    juce::int64 size() const noexcept { return length; }

    bool read (juce::int64 offset, void* destination, int bytes)
    {
        if (offset < 0 || bytes < 0 || offset > length - bytes)
            return false;

        auto* out = static_cast<juce::uint8*> (destination);
        while (bytes > 0)
        {
            if (offset < windowStart || offset >= windowStart + windowFill)
            {
                ssize_t got;
                do
                    got = ::pread (descriptor, window, sizeof (window), (off_t) offset);
                while (got < 0 && errno == EINTR);

                if (got <= 0)
                    return false;
                windowStart = offset;
                windowFill = (juce::int64) got;
            }

            const auto n = (int) juce::jmin ((juce::int64) bytes, windowStart + windowFill - offset);
            std::memcpy (out, window + (offset - windowStart), (size_t) n);
            out += n;
            offset += n;
            bytes -= n;
        }
        return true;
    }

private:
    const int descriptor;
    const juce::int64 length;
    juce::uint8 window[4096];
    juce::int64 windowStart = 0, windowFill = 0;
};

bool isTag (const juce::uint8* bytes, const char* tag) { return std::memcmp (bytes, tag, 4) == 0; }

juce::uint32 le16 (const juce::uint8* b) { return juce::ByteOrder::littleEndianShort (b); }
juce::uint32 le32 (const juce::uint8* b) { return juce::ByteOrder::littleEndianInt (b); }
juce::uint64 le64 (const juce::uint8* b) { return juce::ByteOrder::littleEndianInt64 (b); }
juce::uint32 be16 (const juce::uint8* b) { return juce::ByteOrder::bigEndianShort (b); }
juce::uint32 be32 (const juce::uint8* b) { return juce::ByteOrder::bigEndianInt (b); }

PcmLayoutReading refused (const juce::String& reason) { return { std::nullopt, reason }; }

// Four bytes as they would be typed, with what is not printable shown as '?'.
juce::String quoted (const juce::uint8* tag)
{
    juce::String text ("'");
    for (int i = 0; i < 4; ++i)
        text << (tag[i] >= 0x20 && tag[i] < 0x7f ? juce::String::charToString ((juce::juce_wchar) tag[i]) : juce::String ("?"));
    return text + "'";
}

// Why samples of this kind are not read, or nothing if they are: integer
// samples of up to 32 bits (those of fewer bits than their container
// left-justified in it), float samples of 32.
juce::String sampleRefusal (bool isFloat, int bits)
{
    if (isFloat ? bits == 32 : bits >= 1 && bits <= 32)
        return {};
    return juce::String (bits) + (isFloat ? "-bit float" : "-bit integer") + " samples are not read";
}

int containerBitsFor (int bits) { return (bits + 7) / 8 * 8; }

juce::String frameRefusal (int channels, int containerBits)
{
    if (channels < 1)
        return "a channel count of " + juce::String (channels) + " is not read";
    const auto frameBytes = (juce::int64) channels * (containerBits / 8);
    if (frameBytes > widestFrameBytes)
        return "frames of " + juce::String (frameBytes) + " bytes are too wide to read";
    return {};
}

// The lengths of a chunk run from after its header; the next one starts at
// the end, rounded up to an even offset. Nothing past the end of the file.
std::optional<juce::int64> nextChunk (juce::int64 content, juce::uint64 length, juce::int64 fileLength)
{
    if (length > (juce::uint64) fileLength)
        return std::nullopt;
    const auto end = content + (juce::int64) length;
    return end + (end & 1);
}

// Visits the chunks from `first` up to `end` whose headers lie within the
// file, in order, until `visit` returns false: with each chunk's header, the
// offset of its content and its length, which `visit` may change to the
// length the walk is to step over.
template <typename Visit>
void walkChunks (FileBytes& file, juce::int64 first, juce::int64 end, bool bigEndian, Visit&& visit)
{
    for (std::optional<juce::int64> chunk = first; chunk && *chunk + 8 <= end;)
    {
        juce::uint8 header[8];
        if (! file.read (*chunk, header, 8))
            return;

        juce::uint64 length = bigEndian ? be32 (header + 4) : le32 (header + 4);
        if (! visit (header, *chunk + 8, length))
            return;
        chunk = nextChunk (*chunk + 8, length, file.size());
    }
}

//==============================================================================
// The GUIDs of WAVE_FORMAT_EXTENSIBLE sub-formats the decoder reads, as they
// lie in the file.
constexpr juce::uint8 pcmSubFormat[16] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr juce::uint8 floatSubFormat[16] { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr juce::uint8 ambisonicSubFormat[16] { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

juce::String guidText (const juce::uint8* g)
{
    const auto hex = [] (juce::uint64 value, int digits) { return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', digits); };
    juce::String text = hex (le32 (g), 8) + "-" + hex (le16 (g + 4), 4) + "-" + hex (le16 (g + 6), 4) + "-";
    for (int i = 8; i < 16; ++i)
        text << hex (g[i], 2) << (i == 9 ? "-" : "");
    return text;
}

constexpr juce::uint32 wavePcm = 1, waveFloat = 3, waveExtensible = 0xfffe;

// The format chunk's fields, checked against what the decoder reads.
PcmLayoutReading readWavFormat (FileBytes& file, juce::int64 content, juce::uint32 length)
{
    juce::uint8 f[40];
    if (length < 16 || ! file.read (content, f, 16))
        return refused ("its format chunk is cut short");
    const bool extensible = le16 (f) == waveExtensible;
    if (extensible && (length < 40 || ! file.read (content, f, 40)))
        return refused ("its format chunk is cut short");

    const auto tag = le16 (f);
    bool isFloat = tag == waveFloat;
    if (tag != wavePcm && tag != waveFloat && tag != waveExtensible)
        return refused ("WAV format 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4) + " is not read");

    if (extensible)
    {
        const auto* subFormat = f + 24;
        isFloat = std::memcmp (subFormat, floatSubFormat, 16) == 0;
        if (! isFloat && std::memcmp (subFormat, pcmSubFormat, 16) != 0 && std::memcmp (subFormat, ambisonicSubFormat, 16) != 0)
            return refused ("WAV sub-format " + guidText (subFormat) + " is not read");
    }

    // The decoder reads the channel count and the rate as signed numbers.
    const auto channels = (int) (juce::int16) le16 (f + 2);
    const auto rate = (juce::int32) le32 (f + 4);
    const auto byteRate = le32 (f + 8);
    const auto blockAlign = (int) le16 (f + 12);
    const auto bits = (int) le16 (f + 14);

    if (auto why = sampleRefusal (isFloat, bits); why.isNotEmpty())
        return refused (why);
    const int containerBits = containerBitsFor (bits);
    if (auto why = frameRefusal (channels, containerBits); why.isNotEmpty())
        return refused (why);
    if (rate <= 0)
        return refused ("a sample rate of " + juce::String (rate) + " Hz is not read");

    const int frameBytes = channels * containerBits / 8;
    if (blockAlign != frameBytes)
        return refused ("a block align of " + juce::String (blockAlign) + " does not fit " + juce::String (channels)
                        + " channels of " + juce::String (bits) + " bits");

    // Where rate times frame overflows the 32-bit field, writers (the
    // framework's own among them) write what their arithmetic gave.
    const auto expectedByteRate = (juce::int64) rate * frameBytes;
    if (expectedByteRate <= std::numeric_limits<juce::int32>::max() && (juce::int64) byteRate != expectedByteRate)
        return refused ("a byte rate of " + juce::String ((juce::int64) byteRate) + " does not fit " + juce::String (rate)
                        + " Hz in frames of " + juce::String (frameBytes) + " bytes");

    PcmLayout layout;
    layout.isFloat = isFloat;
    layout.channels = channels;
    layout.containerBits = containerBits;
    layout.sampleRate = (double) rate;
    return { layout, {} };
}
} // namespace

PcmLayoutReading readWavLayout (int descriptor, juce::int64 fileLength)
{
    FileBytes file (descriptor, fileLength);
    juce::uint8 head[36];
    if (! file.read (0, head, 12) || (! isTag (head, "RIFF") && ! isTag (head, "RF64")) || ! isTag (head + 8, "WAVE"))
        return refused ("it is not a WAV file");

    // An RF64 file keeps its lengths in a size chunk, which must come first.
    const bool rf64 = isTag (head, "RF64");
    juce::uint64 end = (juce::uint64) le32 (head + 4) + 8;
    juce::uint64 rf64DataBytes = 0;
    juce::int64 first = 12;
    if (rf64)
    {
        if (! file.read (12, head + 12, 24) || ! isTag (head + 12, "ds64") || le32 (head + 16) < 28)
            return refused ("an RF64 file without its size chunk first is not read");
        end = le64 (head + 20) + 8;
        rf64DataBytes = le64 (head + 28);
        const auto sizeLength = (juce::int64) le32 (head + 16);
        first = 20 + sizeLength + (sizeLength & 1);
    }
    const auto walkEnd = (juce::int64) juce::jmin (end, (juce::uint64) fileLength);

    std::optional<PcmLayout> format;
    std::optional<juce::int64> dataStart;
    juce::uint64 dataBytes = 0;
    PcmLayoutReading refusal;

    walkChunks (file, first, walkEnd, false, [&] (const juce::uint8* header, juce::int64 content, juce::uint64& length)
    {
        if (isTag (header, "fmt ") && ! format)
        {
            refusal = readWavFormat (file, content, (juce::uint32) length);
            format = refusal.layout;
        }
        else if (isTag (header, "data") && ! dataStart)
        {
            if (rf64)
                length = rf64DataBytes;
            dataStart = content;
            dataBytes = length;
        }
        return refusal.refusal.isEmpty() && ! (format && dataStart);
    });

    if (refusal.refusal.isNotEmpty())
        return refusal;
    if (! format)
        return refused ("it has no format chunk");

    // Without sample data, or with more than any file holds, it declares none.
    auto layout = *format;
    layout.dataStart = dataStart.value_or (0);
    layout.frames = dataBytes > (juce::uint64) std::numeric_limits<juce::int64>::max() ? 0 : (juce::int64) (dataBytes / (juce::uint64) layout.bytesPerFrame());
    return { layout, {} };
}

//==============================================================================
namespace
{
// The decoder reads an AIFF rate, an 80-bit extended float, only with an
// exponent between 2^1 and 2^29, and takes it rounded down to a whole number.
std::optional<double> aiffRate (const juce::uint8* extended)
{
    if (extended[0] != 0x40 || extended[1] > 0x1c)
        return std::nullopt;
    const auto rate = be32 (extended + 2) >> (30 - extended[1]);
    return rate > 0 ? std::optional<double> ((double) rate) : std::nullopt;
}

PcmLayoutReading readAiffCommon (FileBytes& file, juce::int64 content, juce::uint32 length)
{
    juce::uint8 c[22];
    if (length < 18 || (length > 18 && length < 22) || ! file.read (content, c, length > 18 ? 22 : 18))
        return refused ("its common chunk is cut short");

    PcmLayout layout;
    layout.aiff = true;
    layout.littleEndian = false;

    // A common chunk too short to hold a compression type holds big-endian
    // integers, as in a plain AIFF file.
    if (length > 18)
    {
        const auto* compression = c + 18;
        if (isTag (compression, "sowt"))
            layout.littleEndian = true;
        else if (isTag (compression, "fl32") || isTag (compression, "FL32"))
            layout.isFloat = true;
        else if (! isTag (compression, "NONE") && ! isTag (compression, "twos"))
            return refused ("AIFC compression " + quoted (compression) + " is not read");
    }

    // The decoder reads the channel count, the frames and the bits as signed numbers.
    const auto channels = (int) (juce::int16) be16 (c);
    const auto frames = (juce::int32) be32 (c + 2);
    const auto bits = (int) (juce::int16) be16 (c + 6);

    if (auto why = sampleRefusal (layout.isFloat, bits); why.isNotEmpty())
        return refused (why);
    layout.containerBits = containerBitsFor (bits);
    if (auto why = frameRefusal (channels, layout.containerBits); why.isNotEmpty())
        return refused (why);
    const auto rate = aiffRate (c + 8);
    if (! rate)
        return refused ("a sample rate outside 2 Hz to 1,073,741,823 Hz is not read");

    layout.channels = channels;
    layout.sampleRate = *rate;
    layout.frames = juce::jmax (0, frames);
    return { layout, {} };
}
} // namespace

PcmLayoutReading readAiffLayout (int descriptor, juce::int64 fileLength)
{
    FileBytes file (descriptor, fileLength);
    juce::uint8 head[12];
    if (! file.read (0, head, 12) || ! isTag (head, "FORM") || (! isTag (head + 8, "AIFF") && ! isTag (head + 8, "AIFC")))
        return refused ("it is not an AIFF file");

    const auto walkEnd = juce::jmin (8 + (juce::int64) (juce::int32) be32 (head + 4), fileLength);
    std::optional<PcmLayout> common;
    std::optional<juce::int64> dataStart;
    juce::int64 soundBytes = 0;
    PcmLayoutReading refusal;

    walkChunks (file, 12, walkEnd, true, [&] (const juce::uint8* header, juce::int64 content, juce::uint64& length)
    {
        if (isTag (header, "COMM") && ! common)
        {
            refusal = readAiffCommon (file, content, (juce::uint32) length);
            common = refusal.layout;
        }
        else if (isTag (header, "SSND") && ! dataStart)
        {
            // The sound data starts after an offset and a block size, and
            // that offset further on.
            juce::uint8 words[8];
            if (length < 8 || ! file.read (content, words, 8))
                refusal = refused ("its sound data chunk is cut short");
            else if (const auto offset = (juce::int32) be32 (words); offset < 0 || (juce::uint64) offset > length - 8)
                refusal = refused ("its sound data starts outside its chunk");
            else
                dataStart = content + 8 + offset;
            soundBytes = (juce::int64) length;
        }
        return refusal.refusal.isEmpty() && ! (common && dataStart);
    });

    if (refusal.refusal.isNotEmpty())
        return refusal;
    if (! common)
        return refused ("it has no common chunk");

    // The decoder takes the frames the common chunk declares, but no more
    // than the sound data chunk's length (counted with its offset and block
    // size) holds; without sample data, none.
    auto layout = *common;
    layout.dataStart = dataStart.value_or (0);
    layout.frames = dataStart ? juce::jmin (layout.frames, soundBytes / layout.bytesPerFrame()) : 0;
    return { layout, {} };
}

} // namespace tovek
