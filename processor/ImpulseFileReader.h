#pragma once

// Opens an impulse-response file for the cabinet, or an input for the offline
// host, and tells whether the file really holds the audio that its header
// declares. The framework's readers fill whatever they cannot decode with
// zeros and still report success, and trust a header's lengths: a 44-byte
// WAV file may declare gigabytes.
//
// Only a regular file is opened, and the open never waits (a named pipe or a
// device is no impulse response). The reader is the one the format manager
// would give (the first registered format that takes the file's extension and
// opens it). A WAV or AIFF file is not shown to it as it is: its format and
// the place of its samples are read and checked first (PcmLayout), and the
// reader sees a header the product writes from them, followed by the file's
// sample data, and nothing of the file's metadata. A read that finds the file
// shorter than it was when opened (another program cut it) fails, where the
// framework's reader would fill the rest with zeros.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace tovek
{

class ImpulseFileReader
{
public:
    ImpulseFileReader (juce::AudioFormatManager& formats, const juce::File& file);
    ~ImpulseFileReader();

    // Null when the path names no regular file or no format opens it.
    juce::AudioFormatReader* get() const noexcept { return reader.get(); }

    // Why a WAV or AIFF file was not opened, in a few words ("64-bit float
    // samples are not read"); empty where there is no such reason.
    const juce::String& refusal() const noexcept { return why; }

    // Whether the file holds all the audio its header declares, found out
    // before anything is allocated for that audio: for WAV and AIFF, from
    // where the samples start and the bytes that follow; for FLAC and Ogg
    // Vorbis, by decoding the file frame by frame, which also finds damaged
    // frames, and for Ogg Vorbis by its last page. Formats it knows nothing
    // about pass.
    bool holdsDeclaredAudio();

private:
    class FileStream;
    class ShortReadRefusingReader;

    const int descriptor; // -1 when no regular file was opened
    juce::int64 fileLength = 0;
    juce::AudioFormat* format = nullptr;
    std::optional<bool> pcmHoldsItsFrames; // for WAV and AIFF: whether the file reaches its last declared frame
    juce::String why;
    std::unique_ptr<juce::AudioFormatReader> reader;

    JUCE_DECLARE_NON_COPYABLE (ImpulseFileReader)
};

} // namespace tovek
