#pragma once

// Opens an impulse-response file for the cabinet and tells whether the file
// really holds the audio that its header declares. The framework's readers
// fill whatever they cannot decode with zeros and still report success, and
// trust a header's lengths: a 44-byte WAV file may declare gigabytes.
//
// The reader is the one the format manager would give (the first registered
// format that takes the file's extension and opens it), reading through a
// stream that shows where a PCM file's audio starts.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tovek
{

class ImpulseFileReader
{
public:
    ImpulseFileReader (juce::AudioFormatManager& formats, const juce::File& file);
    ~ImpulseFileReader();

    // Null when no format opens the file.
    juce::AudioFormatReader* get() const noexcept { return reader.get(); }

    // Whether the file holds all the audio its header declares, found out
    // before anything is allocated for that audio: for PCM formats, from
    // where the audio starts and the bytes that follow; for FLAC and Ogg
    // Vorbis, by decoding the file frame by frame, which also finds damaged
    // frames. Formats it knows nothing about pass.
    bool holdsDeclaredAudio();

private:
    class WatchedStream;

    const juce::File file;
    juce::AudioFormat* format = nullptr;
    WatchedStream* stream = nullptr; // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;

    JUCE_DECLARE_NON_COPYABLE (ImpulseFileReader)
};

} // namespace tovek
