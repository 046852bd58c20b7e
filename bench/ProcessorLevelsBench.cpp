// The whole processBlock per input level, at 44.1 and 48 kHz, in blocks of
// 10 ms, so that each block is one window of the worst-window figure.
// Counters:
//   realTimeFactor      seconds of audio per second of one core
//   worstWindowFactor   the same for the slowest block (below 1: that block
//                       took longer than it lasts, and a host would drop out)
// Input samples are the circuit's source volts (full scale is 1 V); the
// inputs beyond 10 V, the 5 V square and the 100 kV noise show the cost of
// what reaches the jacks held within its bounds. The full-scale squares and
// noise and the 2 V square of 3 kHz reach the circuit untouched: the bright
// squares show how much an input within the bounds can already cost, since
// after each hard edge the output stage rings at half the model rate and
// every sample of the ringing takes a restarted Newton pass. The 3 V square
// and the 7 V sine of 2 kHz lie just beyond the bounds, which then guard the
// jacks, and show what the guard saves. The
// control-change cases flip controls every 20 blocks during a 1 V tone, as a
// player does while playing. The cost per level of the circuit alone, with
// its evaluations per sample, is in circuit_bench.

#include "BenchSignals.h"
#include "TovekProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>

namespace
{

constexpr double settleSeconds = 0.25;

using tovek_bench::Source;

juce::AudioBuffer<float> makeSource (Source source, double volts, double rate, double hertz)
{
    const auto signal = tovek_bench::makeSignal (source, volts, rate, hertz);
    juce::AudioBuffer<float> buffer (2, (int) signal.size());
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (c, n, (float) signal[(std::size_t) n]);
    return buffer;
}

using Settings = std::map<std::string, float>; // parameter id -> value in its own range

void apply (juce::AudioProcessor& processor, const Settings& settings)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto found = settings.find (ranged->paramID.toStdString());
            if (found != settings.end())
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (found->second));
        }
}

void run (benchmark::State& state, Source source, double volts, const Settings& changed, const Settings& restored,
          double hertz = 1000.0)
{
    const double rate = double (state.range (0));
    const int blockSize = (int) std::lround (rate * 0.010);

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    const auto signal = makeSource (source, volts, rate, hertz);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    const auto processNext = [&] {
        if (position + blockSize > signal.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal, c, position, blockSize);
        position += blockSize;
        const auto begin = std::chrono::steady_clock::now();
        processor->processBlock (block, midi);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
        benchmark::DoNotOptimize (block.getReadPointer (0));
        return elapsed.count();
    };

    for (int n = 0; n < (int) (settleSeconds / 0.010); ++n)
        processNext();

    double total = 0.0, worst = 0.0;
    int index = 0;
    for (auto _ : state)
    {
        if (! changed.empty() && index % 20 == 0)
            apply (*processor, (index / 20) % 2 == 0 ? changed : restored);
        const double seconds = processNext();
        state.SetIterationTime (seconds);
        total += seconds;
        worst = std::max (worst, seconds);
        ++index;
    }

    const double blockSeconds = blockSize / rate;
    state.counters["realTimeFactor"] = double (state.iterations()) * blockSeconds / total;
    state.counters["worstWindowFactor"] = blockSeconds / worst;
}

void ProcessBlock_Silence (benchmark::State& state) { run (state, Source::silence, 0.0, {}, {}); }
void ProcessBlock_Sine1kHz_0V1 (benchmark::State& state) { run (state, Source::sine, 0.1, {}, {}); }
void ProcessBlock_Sine1kHz_1V (benchmark::State& state) { run (state, Source::sine, 1.0, {}, {}); }
void ProcessBlock_Sine1kHz_5V (benchmark::State& state) { run (state, Source::sine, 5.0, {}, {}); }
void ProcessBlock_Sine1kHz_20V (benchmark::State& state) { run (state, Source::sine, 20.0, {}, {}); }
void ProcessBlock_Sine1kHz_100V (benchmark::State& state) { run (state, Source::sine, 100.0, {}, {}); }
void ProcessBlock_Sine1kHz_100kV (benchmark::State& state) { run (state, Source::sine, 1.0e5, {}, {}); }
void ProcessBlock_Square1kHz_5V (benchmark::State& state) { run (state, Source::square, 5.0, {}, {}); }
void ProcessBlock_Square1kHz_100kV (benchmark::State& state) { run (state, Source::square, 1.0e5, {}, {}); }
void ProcessBlock_Square1kHz_1V (benchmark::State& state) { run (state, Source::square, 1.0, {}, {}); }
void ProcessBlock_Sine1kHz_10V (benchmark::State& state) { run (state, Source::sine, 10.0, {}, {}); }
void ProcessBlock_Noise_1V (benchmark::State& state) { run (state, Source::noise, 1.0, {}, {}); }
void ProcessBlock_Square2kHz_1V (benchmark::State& state) { run (state, Source::square, 1.0, {}, {}, 2000.0); }
void ProcessBlock_Square3kHz_2V (benchmark::State& state) { run (state, Source::square, 2.0, {}, {}, 3000.0); }
void ProcessBlock_Square2kHz_3V (benchmark::State& state) { run (state, Source::square, 3.0, {}, {}, 2000.0); }
void ProcessBlock_Sine2kHz_7V (benchmark::State& state) { run (state, Source::sine, 7.0, {}, {}, 2000.0); }
void ProcessBlock_Noise_100kV (benchmark::State& state) { run (state, Source::noise, 1.0e5, {}, {}); }
void ProcessBlock_Guitar (benchmark::State& state) { run (state, Source::guitar, 0.0, {}, {}); }

void ProcessBlock_1V_BrillianceSwitched (benchmark::State& state)
{
    run (state, Source::sine, 1.0, { { "brilliance", 1.0f } }, { { "brilliance", 0.0f } });
}

void ProcessBlock_1V_NineControlsChanged (benchmark::State& state)
{
    const Settings moved { { "ch1Volume", 0.9f }, { "ch1Bass", 0.1f }, { "ch1Treble", 0.9f }, { "ch2Volume", 0.2f },
                           { "ch2Bass", 0.8f }, { "ch2Treble", 0.2f }, { "tremSpeed", 0.9f }, { "tremIntensity", 0.7f },
                           { "tunerVolume", 0.8f } };
    Settings rest;
    for (const auto& [id, value] : moved)
        rest[id] = id == "tremIntensity" ? 0.0f : 0.5f;
    run (state, Source::sine, 1.0, moved, rest);
}

} // namespace

BENCHMARK (ProcessBlock_Silence)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine1kHz_0V1)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine1kHz_1V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine1kHz_5V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine1kHz_20V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine1kHz_100V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine1kHz_100kV)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Square1kHz_5V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Square1kHz_100kV)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Square1kHz_1V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine1kHz_10V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Noise_1V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Square2kHz_1V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Square3kHz_2V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Square2kHz_3V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Sine2kHz_7V)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Noise_100kV)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_Guitar)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_1V_BrillianceSwitched)->Apply (tovek_bench::hostRates);
BENCHMARK (ProcessBlock_1V_NineControlsChanged)->Apply (tovek_bench::hostRates);
