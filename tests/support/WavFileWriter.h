#pragma once

// Writes test audio to a WAV file, or the bytes of a WAV or AIFF file; the
// tests make every audio file they read.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace tovek::testing
{

inline bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// The bytes of a PCM file of 64 frames, every sample zero but a spike in the
// first channel, with the header of a WAV or an AIFF file: the framework's
// writers cannot write this many channels. Little-endian in WAV, big-endian
// in AIFF.
inline juce::MemoryBlock manyChannelPcmBytes (bool aiff, int channels, int bits)
{
    constexpr int frames = 64;
    const int frameBytes = channels * bits / 8;
    const int dataBytes = frames * frameBytes;
    juce::MemoryOutputStream out;
    if (aiff)
    {
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 26 + 16 + dataBytes);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian (frames);
        out.writeShortBigEndian ((short) bits);
        const juce::uint8 rate48k[] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
        out.write (rate48k, sizeof (rate48k));
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + dataBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
    }
    else
    {
        out.write ("RIFF", 4);
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort ((short) channels);
        out.writeInt (48000);
        out.writeInt (48000 * frameBytes);
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt (dataBytes);
    }
    juce::MemoryBlock data ((size_t) dataBytes, true);
    static_cast<juce::uint8*> (data.getData())[aiff ? 0 : bits / 8 - 1] = 0x40; // the first sample's high byte
    out.write (data.getData(), data.getSize());
    return out.getMemoryBlock();
}

// A chunk as it is written: the length its header declares, which a damaged
// file need not hold, and the bytes that follow the header.
struct RawChunk
{
    const char* id;
    juce::uint32 declaredLength;
    juce::MemoryBlock bytes;
};

inline RawChunk rawChunk (const char* id, const juce::MemoryBlock& bytes) { return { id, (juce::uint32) bytes.getSize(), bytes }; }

// A WAV or AIFF file's bytes with chunks added after the audio, its RIFF or
// FORM length grown to cover them.
inline juce::MemoryBlock withChunksAppended (const juce::MemoryBlock& file, bool aiff, const std::vector<RawChunk>& chunks)
{
    juce::MemoryOutputStream out;
    out.write (file.getData(), file.getSize());
    for (const auto& chunk : chunks)
    {
        out.write (chunk.id, 4);
        if (aiff)
            out.writeIntBigEndian ((int) chunk.declaredLength);
        else
            out.writeInt ((int) chunk.declaredLength);
        out.write (chunk.bytes.getData(), chunk.bytes.getSize());
    }

    auto bytes = out.getMemoryBlock();
    const auto formLength = (juce::uint32) bytes.getSize() - 8;
    auto* length = static_cast<juce::uint8*> (bytes.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        length[i] = (juce::uint8) (formLength >> (8 * (aiff ? 3 - i : i)));
    return bytes;
}

} // namespace tovek::testing
