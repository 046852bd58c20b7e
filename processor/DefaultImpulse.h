#pragma once

// The built-in cabinet: an open-back cabinet with two loudspeakers, made from
// a unit impulse by the loudspeakers' band-pass, a low-passed, inverted rear
// wave, and two listening distances, then scaled to unit gain at 1 kHz.
// Everything is computed in double precision until the samples are stored.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tovek
{

// One second-order section, H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
// in transposed direct form II (state s1, s2).
struct Biquad
{
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    double tickBiquad (double x) noexcept;
};

// Audio EQ Cookbook low-pass (highPass false) or high-pass section, zero state.
Biquad designBiquad (double sampleRate, double frequency, double q, bool highPass);

// Linear interpolation at a fractional index; 0 before the start and from
// the last index on, so a read never needs a value past the end.
double readInterpolated (const std::vector<double>& sequence, double position);

// One channel of ceil(0.1 * sampleRate) samples. Allocates: not for the audio thread.
juce::AudioBuffer<float> makeDefaultImpulse (double sampleRate);

} // namespace tovek
