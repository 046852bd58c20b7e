#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace hostSignals
{
    // A plucked-string-like test input: decaying harmonics of 110 Hz, restruck
    // every half second, peaking near -6 dBFS; the same on every channel.
    void fillGuitarLike (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 firstSample);

    // Writes a mono 48 kHz WAV file; false if it could not be written.
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples);

    // True if every sample of every channel is a finite number.
    bool allFinite (const juce::AudioBuffer<float>& buffer);
}
