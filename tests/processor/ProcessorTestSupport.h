#pragma once

// Signals, files and a render loop shared by the processor tests.

#include "TestImpulses.h"
#include "TovekProcessor.h"
#include "WavFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace tovek::testing
{

// A plucked low E string, as a pickup gives it: a fundamental of 82.4 Hz with
// falling harmonics, a sharp attack and an exponential decay, then a second
// pluck of an A. The peak is about 0.3, a typical guitar level into an amp.
inline juce::AudioBuffer<float> makeGuitarLikeSignal (double sampleRate, int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        double sample = 0.0;

        for (const auto& [start, fundamental] : { std::pair { 0.0, 82.41 }, std::pair { 0.05, 110.0 } })
        {
            if (t < start)
                continue;
            const double local = t - start;
            const double envelope = (1.0 - std::exp (-local * 2000.0)) * std::exp (-local * 6.0);
            for (int h = 1; h <= 12; ++h)
                sample += envelope * (0.16 / h) * std::sin (2.0 * juce::MathConstants<double>::pi * fundamental * h * local + 0.3 * h);
        }

        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, i, (float) sample);
    }

    return buffer;
}

// Runs the whole buffer through the processor in blocks of blockSize,
// in place, and returns it.
inline void renderInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
}

inline void setParameter (TovekProcessor& processor, const juce::String& id, float rawValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 32)
{
    return tovek::testing::writeWavFile (file, audio, sampleRate, bitsPerSample);
}

inline juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

// A short two-channel impulse response whose channels differ, so that a
// stereo cabinet gives different left and right outputs.
inline juce::AudioBuffer<float> makeStereoImpulse (int length = 256)
{
    juce::AudioBuffer<float> impulse (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float decay = std::exp (-0.03f * (float) i);
        impulse.setSample (0, i, 0.5f * decay * std::cos (0.3f * (float) i));
        impulse.setSample (1, i, 0.4f * decay * std::sin (0.2f * (float) i + 0.5f));
    }
    return impulse;
}

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return a.getNumSamples() == b.getNumSamples()
        && std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

// Spins the message loop until the predicate holds or the time runs out.
inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

} // namespace tovek::testing
