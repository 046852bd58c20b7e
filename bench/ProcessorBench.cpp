// The whole processBlock as a host runs it: 48 kHz, 512-sample stereo blocks,
// default settings with the built-in cabinet. "realtime" is how many seconds
// of audio one core processes per second (higher is better; 1 = just keeps up).

#include "TovekProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A second of a plucked-string-like signal at guitar level, looped.
juce::AudioBuffer<float> makeSource()
{
    const int length = (int) sampleRate;
    juce::AudioBuffer<float> source (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = std::fmod (i / sampleRate, 0.5);
        double sample = 0.0;
        for (int h = 1; h <= 10; ++h)
            sample += (0.15 / h) * std::exp (-5.0 * t) * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * h * t);
        source.setSample (0, i, (float) sample);
        source.setSample (1, i, (float) sample);
    }
    return source;
}

void BM_ProcessBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const auto source = makeSource();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);
        state.ResumeTiming();

        processor->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                     benchmark::Counter::kIsRate);
}

BENCHMARK (BM_ProcessBlock)->Unit (benchmark::kMicrosecond)->MinTime (3.0);

// One preparation at 48 kHz: at the default controls (the circuit starts at
// its stored rest), and with Brilliance on, where the circuit first settles on
// 100 ms of silence. "realtime" for the latter is the settled stretch over the
// time the preparation takes.
void BM_PrepareToPlay (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    const bool brillianceOn = state.range (0) != 0;
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == "brilliance")
            ranged->setValueNotifyingHost (brillianceOn ? 1.0f : 0.0f);

    for (auto _ : state)
        processor->prepareToPlay (sampleRate, blockSize);

    if (brillianceOn)
        state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * 0.1, benchmark::Counter::kIsRate);
}

BENCHMARK (BM_PrepareToPlay)->Arg (0)->Arg (1)->ArgName ("brilliance")->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace
