#pragma once

// Opens an impulse-response file for the cabinet and tells whether the file
// really holds the audio that its header declares. The framework's readers
// fill whatever they cannot decode with zeros and still report success, and
// trust a header's lengths: a 44-byte WAV file may declare gigabytes.
//
// Only a regular file is opened, and the open never waits (a named pipe or a
// device is no impulse response). A WAV or AIFF file whose header would hang
// the framework's reader, or make it allocate what a damaged chunk declares,
// is not opened by it. The reader is the one the format manager
// would give (the first registered format that takes the file's extension and
// opens it), reading through a stream that shows where a PCM file's audio
// starts.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tovek
{

class ImpulseFileReader
{
public:
    ImpulseFileReader (juce::AudioFormatManager& formats, const juce::File& file);
    ~ImpulseFileReader();

    // Null when the path names no regular file or no format opens it.
    juce::AudioFormatReader* get() const noexcept { return reader.get(); }

    // Whether the file holds all the audio its header declares, found out
    // before anything is allocated for that audio: for PCM formats, from
    // where the audio starts and the bytes that follow; for FLAC and Ogg
    // Vorbis, by decoding the file frame by frame, which also finds damaged
    // frames, and for Ogg Vorbis by its last page. Formats it knows nothing
    // about pass.
    bool holdsDeclaredAudio();

private:
    class WatchedStream;

    const int descriptor; // -1 when no regular file was opened
    juce::AudioFormat* format = nullptr;
    WatchedStream* stream = nullptr; // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;

    JUCE_DECLARE_NON_COPYABLE (ImpulseFileReader)
};

} // namespace tovek
