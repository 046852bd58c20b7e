/*
 * Test signal and buffer helpers for the hosted tests. They produce a repeatable plucked input,
 * write buffers to WAV files and check output for non-finite samples.
 */
#include "HostTestSignals.h"
#include "WavFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace hostSignals
{
    void fillGuitarLike (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 firstSample)
    {
        // At 48 kHz a strike lasts 24000 samples; t restarts at each strike, so at n = 30000, t =
        // 0.125 s and the envelope is exp(-0.75), about 0.47.
        const auto strikePeriod = (juce::int64) (sampleRate / 2.0);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto n = firstSample + i;
            const auto t = (double) (n % strikePeriod) / sampleRate;
            // The phase uses the absolute sample index, so the tone continues across strikes and
            // blocks when callers pass each block's first sample.
            const auto phase = juce::MathConstants<double>::twoPi * 110.0 * ((double) n / sampleRate);
            const auto value = 0.5 * std::exp (-6.0 * t)
                               * (0.6 * std::sin (phase) + 0.3 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase));

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, i, (float) value);
        }
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples)
    {
        // Always labels the file 48 kHz, 24-bit, whatever rate the samples were made at.
        return tovek::testing::writeWavFile (file, samples, 48000.0, 24);
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    return false;

        return true;
    }
}
