#pragma once

// Writes test audio to a WAV file, or the bytes of a WAV or AIFF file; the
// tests make every audio file they read.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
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

// The fields of a WAV format chunk or an AIFF common chunk as a file may
// state them, right or wrong, and the sample data that follows them.
struct PcmFields
{
    bool aiff = false;
    int channels = 1;
    juce::int64 rate = 48000;              // WAV: written in 32 bits; AIFF: as an 80-bit extended float
    int bits = 16;
    int formatTag = 1;                     // WAV: PCM
    std::optional<int> blockAlign;         // WAV: the channels' container bytes when not given
    std::optional<juce::int64> byteRate;   // WAV: rate times block align when not given
    const char* compression = nullptr;     // AIFF: an AIFC file of this compression; a plain AIFF file without
    juce::MemoryBlock data;                // little-endian in WAV, as the compression says in AIFF
};

inline juce::MemoryBlock pcmFileBytes (const PcmFields& fields)
{
    const int containerBytes = (fields.bits + 7) / 8;
    const int frameBytes = fields.blockAlign.value_or (fields.channels * containerBytes);
    const auto dataBytes = (int) fields.data.getSize();
    juce::MemoryOutputStream out;
    if (fields.aiff)
    {
        const bool aifc = fields.compression != nullptr;
        const int commBytes = aifc ? 24 : 18;
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 8 + commBytes + 16 + dataBytes);
        out.write (aifc ? "AIFCCOMM" : "AIFFCOMM", 8);
        out.writeIntBigEndian (commBytes);
        out.writeShortBigEndian ((short) fields.channels);
        out.writeIntBigEndian (dataBytes / juce::jmax (1, fields.channels * containerBytes));
        out.writeShortBigEndian ((short) fields.bits);
        int exponent = 0;
        while (exponent < 62 && (fields.rate >> (exponent + 1)) != 0)
            ++exponent;
        out.writeShortBigEndian ((short) (16383 + exponent)); // 80-bit extended
        out.writeInt64BigEndian ((juce::int64) ((juce::uint64) fields.rate << (63 - exponent)));
        if (aifc)
        {
            out.write (fields.compression, 4);
            out.writeShort (0); // an empty name
        }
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
        out.writeShort ((short) fields.formatTag);
        out.writeShort ((short) fields.channels);
        out.writeInt ((int) fields.rate);
        out.writeInt ((int) fields.byteRate.value_or (fields.rate * frameBytes));
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) fields.bits);
        out.write ("data", 4);
        out.writeInt (dataBytes);
    }
    out.write (fields.data.getData(), fields.data.getSize());
    return out.getMemoryBlock();
}

// The bytes of a PCM file of 64 frames, every sample zero but a spike in the
// first channel, with the header of a WAV or an AIFF file: the framework's
// writers cannot write this many channels. Little-endian in WAV, big-endian
// in AIFF.
inline juce::MemoryBlock manyChannelPcmBytes (bool aiff, int channels, int bits)
{
    PcmFields fields;
    fields.aiff = aiff;
    fields.channels = channels;
    fields.bits = bits;
    fields.data.setSize ((size_t) (64 * channels * bits / 8), true);
    static_cast<juce::uint8*> (fields.data.getData())[aiff ? 0 : bits / 8 - 1] = 0x40; // the first sample's high byte
    return pcmFileBytes (fields);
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

// A WAV or AIFF file's bytes with its RIFF or FORM length covering them all.
inline juce::MemoryBlock withContainerLengthOfItsSize (juce::MemoryBlock bytes, bool aiff)
{
    const auto formLength = (juce::uint32) bytes.getSize() - 8;
    auto* length = static_cast<juce::uint8*> (bytes.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        length[i] = (juce::uint8) (formLength >> (8 * (aiff ? 3 - i : i)));
    return bytes;
}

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

    return withContainerLengthOfItsSize (out.getMemoryBlock(), aiff);
}

} // namespace tovek::testing
