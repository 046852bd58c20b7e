// The circuit model alone, per input level, at the model rates of a 44.1 kHz
// and a 48 kHz host (four times oversampled), with the reference build it was
// sped up from run over the same audio in the same loop, window by window.
//
// Each benchmark iteration is one 10 ms window of the host's audio, run
// through the product model and through the reference model (in alternating
// order). Counters:
//   realTimeFactor           seconds of audio per second of one core
//   worstWindowFactor        the same for the slowest 10 ms window (below 1:
//                            that window took longer than it lasts)
//   evaluationsPerSample     circuit evaluations the iteration used per model sample
//   assembliesPerSample      of those, the ones assembled afresh
//   reference*               the same for the reference build
//   speedUp                  reference time / product time over all windows
//
// The control-change cases switch controls during a 1 V tone, as a player
// does while playing, and report the worst window after each change.

#include "BenchSignals.h"
#include "CircuitVariants.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace tovek_variants;
using tovek_bench::Source;
using tovek_bench::makeSignal;

constexpr double windowSeconds = 0.010;
constexpr double settleSeconds = 0.25;
constexpr Controls defaults { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.0, 0.0, 0.5, 0.5, 1.0, 1.0 };

struct Tally
{
    double seconds = 0.0;
    double worstWindow = 0.0;
    double evaluations = 0.0;
    double assemblies = 0.0;
    double samples = 0.0;
};

class Contender
{
public:
    explicit Contender (std::unique_ptr<CircuitVariant> c) : circuit (std::move (c)) {}

    // Runs one window and adds it to the tally (or only runs it, to settle).
    void run (const double* input, std::size_t count, bool counted)
    {
        records.resize (count);
        const auto begin = std::chrono::steady_clock::now();
        circuit->process (input, count, records.data());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
        if (! counted)
            return;
        tally.seconds += elapsed.count();
        tally.worstWindow = std::max (tally.worstWindow, elapsed.count());
        for (const auto& r : records)
        {
            tally.evaluations += r.circuitEvaluations;
            tally.assemblies += r.computedEvaluations;
        }
        tally.samples += double (count);
        windowSeconds.push_back (elapsed.count());
    }

    CircuitVariant& model() { return *circuit; }
    Tally tally;
    std::vector<double> windowSeconds;

private:
    std::unique_ptr<CircuitVariant> circuit;
    std::vector<SampleRecord> records;
};

// Runs product and reference over the same windows; windowAction, if given,
// may change the controls of both before a window (by its index).
template <typename WindowAction>
void runContenders (benchmark::State& state, double hostRate, const std::vector<double>& signal,
                    const Controls& startControls, WindowAction windowAction)
{
    const double modelRate = 4.0 * hostRate;
    const auto window = static_cast<std::size_t> (std::llround (windowSeconds * modelRate));
    Contender product (makeProductCircuit (modelRate, startControls));
    Contender reference (makeReferenceCircuit (modelRate, startControls));

    std::size_t position = 0;
    const auto next = [&] {
        if (position + window > signal.size())
            position = 0;
        const double* input = signal.data() + position;
        position += window;
        return input;
    };

    const auto settleWindows = static_cast<std::size_t> (settleSeconds / windowSeconds);
    for (std::size_t w = 0; w < settleWindows; ++w)
    {
        const double* input = next();
        product.run (input, window, false);
        reference.run (input, window, false);
    }

    std::size_t index = 0;
    for (auto _ : state)
    {
        windowAction (index, product.model(), reference.model());
        const double* input = next();
        // Alternate which goes first, so that neither always meets a warmer cache.
        Contender& first = index % 2 == 0 ? product : reference;
        Contender& second = index % 2 == 0 ? reference : product;
        first.run (input, window, true);
        second.run (input, window, true);
        state.SetIterationTime (product.windowSeconds.back());
        ++index;
    }

    const auto report = [&] (const std::string& prefix, const Tally& t) {
        const double audioSeconds = t.samples / modelRate;
        state.counters[prefix + "realTimeFactor"] = audioSeconds / t.seconds;
        state.counters[prefix + "worstWindowFactor"] = windowSeconds / t.worstWindow;
        state.counters[prefix + "evaluationsPerSample"] = t.evaluations / t.samples;
        state.counters[prefix + "assembliesPerSample"] = t.assemblies / t.samples;
    };
    report ("", product.tally);
    report ("reference_", reference.tally);
    state.counters["speedUp"] = reference.tally.seconds / product.tally.seconds;
}

void level (benchmark::State& state, Source source, double volts)
{
    const double hostRate = double (state.range (0));
    const auto signal = makeSignal (source, volts, 4.0 * hostRate);
    runContenders (state, hostRate, signal, defaults, [] (std::size_t, CircuitVariant&, CircuitVariant&) {});
}

// Every 20 windows the controls flip between two settings: the worst window
// is the one just after a change.
void controlChange (benchmark::State& state, const Controls& changed)
{
    const double hostRate = double (state.range (0));
    const auto signal = makeSignal (Source::sine, 1.0, 4.0 * hostRate);
    runContenders (state, hostRate, signal, defaults, [&changed] (std::size_t index, CircuitVariant& a, CircuitVariant& b) {
        if (index % 20 != 0)
            return;
        const Controls& target = (index / 20) % 2 == 0 ? changed : defaults;
        a.setControls (target, false);
        b.setControls (target, false);
    });
}

void Circuit_Silence (benchmark::State& state) { level (state, Source::silence, 0.0); }
void Circuit_Sine1kHz_0V1 (benchmark::State& state) { level (state, Source::sine, 0.1); }
void Circuit_Sine1kHz_1V (benchmark::State& state) { level (state, Source::sine, 1.0); }
void Circuit_Sine1kHz_5V (benchmark::State& state) { level (state, Source::sine, 5.0); }
void Circuit_Guitar (benchmark::State& state) { level (state, Source::guitar, 0.0); }

void Circuit_1V_BrillianceSwitched (benchmark::State& state)
{
    Controls bright = defaults;
    bright[6] = 1.0;
    controlChange (state, bright);
}

void Circuit_1V_NineControlsChanged (benchmark::State& state)
{
    Controls moved = defaults;
    for (const auto& [index, value] : { std::pair<int, double> { 0, 0.9 }, { 1, 0.1 }, { 2, 0.9 }, { 3, 0.2 }, { 4, 0.8 },
                                        { 5, 0.2 }, { 8, 0.9 }, { 9, 0.7 }, { 11, 0.8 } })
        moved[static_cast<std::size_t> (index)] = value;
    controlChange (state, moved);
}

} // namespace

BENCHMARK (Circuit_Silence)->Apply (tovek_bench::hostRates);
BENCHMARK (Circuit_Sine1kHz_0V1)->Apply (tovek_bench::hostRates);
BENCHMARK (Circuit_Sine1kHz_1V)->Apply (tovek_bench::hostRates);
BENCHMARK (Circuit_Sine1kHz_5V)->Apply (tovek_bench::hostRates);
BENCHMARK (Circuit_Guitar)->Apply (tovek_bench::hostRates);
BENCHMARK (Circuit_1V_BrillianceSwitched)->Apply (tovek_bench::hostRates);
BENCHMARK (Circuit_1V_NineControlsChanged)->Apply (tovek_bench::hostRates);
