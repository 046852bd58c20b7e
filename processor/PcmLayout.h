#pragma once

// What the product takes from a WAV or AIFF file: the format of its samples
// and where they lie. Nothing of its metadata is read. The framework's readers
// parse every chunk they know, trusting its lengths, and some of that hangs,
// floods memory, divides by zero or reads XML without limit; so the chunks
// are walked here instead, by code written for hostile input: every length is
// checked against the file, nothing is allocated by a declared size, and the
// walk moves on by at least a chunk header each step and ends at the first
// format chunk and the first sample data it finds, or at the end of the file.
//
// A format is taken only where the framework's decoder reads every sample of
// it: integer samples of 8, 16, 24 or 32 bits (or fewer, left-justified in
// containers of those sizes), 32-bit float, a positive sample rate, and
// frames no wider than the 5,760 bytes the decoder moves at a time; in a WAV
// file, block align and byte rate agreeing with them; in an AIFC file,
// uncompressed samples either way round or 32-bit float. Anything else is
// refused with its reason.

#include <juce_core/juce_core.h>

#include <optional>

namespace tovek
{

struct PcmLayout
{
    bool aiff = false;         // the container: an AIFF (or AIFC) file, otherwise a WAV file
    bool littleEndian = true;  // a WAV file always; an AIFC file of byte-swapped samples
    bool isFloat = false;      // 32-bit float samples
    int channels = 0;
    int containerBits = 0;     // 8, 16, 24 or 32: the bits each sample takes in the file
    double sampleRate = 0.0;   // as the framework's reader would give it
    juce::int64 dataStart = 0; // the offset of the first frame in the file
    juce::int64 frames = 0;    // that the header declares

    int bytesPerFrame() const noexcept { return channels * (containerBits / 8); }
};

// The layout, or the reason there is none.
struct PcmLayoutReading
{
    std::optional<PcmLayout> layout;
    juce::String refusal;
};

// Read through the opened descriptor of a file of fileLength bytes.
PcmLayoutReading readWavLayout (int descriptor, juce::int64 fileLength);
PcmLayoutReading readAiffLayout (int descriptor, juce::int64 fileLength);

} // namespace tovek
