#pragma once

// Impulse responses made for the tests and benchmarks.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace tovek::testing
{

// A room-like two-channel response: noise, different on each channel, that
// decays by 60 dB over its length. It has no silence to trim and no
// structure that a partitioned convolution could get right by luck.
inline juce::AudioBuffer<float> makeDecayingNoiseImpulse (int length, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> impulse (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double decay = std::exp (-6.9 * (double) i / (double) length);
            impulse.setSample (c, i, (float) (0.05 * decay * (2.0 * random.nextDouble() - 1.0)));
        }
    return impulse;
}

} // namespace tovek::testing
