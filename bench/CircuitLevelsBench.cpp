// The circuit model alone, per input level, at the model rates of a 44.1 kHz
// and a 48 kHz host (four times oversampled), window by window.
//
// Each benchmark iteration is one 10 ms window of the host's audio run
// through the model. Counters:
//   realTimeFactor           seconds of audio per second of one core
//   worstWindowFactor        the same for the slowest 10 ms window (below 1:
//                            that window took longer than it lasts)
//   evaluationsPerSample     circuit evaluations the iteration used per model sample
//   assembliesPerSample      of those, the ones assembled afresh
//
// The control-change cases switch controls during a 1 V tone, as a player
// does while playing, and report the worst window after each change.

#include "BenchSignals.h"
#include "CircuitModelTestAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using tovek::CircuitControls;
using tovek::defaultControls;
namespace control = tovek::control;
using tovek_bench::Source;
using tovek_bench::makeSignal;

constexpr double windowSeconds = 0.010;
constexpr double settleSeconds = 0.25;

struct Tally
{
    double seconds = 0.0;
    double worstWindow = 0.0;
    double evaluations = 0.0;
    double assemblies = 0.0;
    double samples = 0.0;
};

// The model prepared as the processor prepares it, timed window by window.
class TimedCircuit
{
public:
    TimedCircuit (double modelRate, const CircuitControls& controls) : model (std::make_unique<tovek::CircuitModel>())
    {
        model->setControls (controls, true);
        model->setSampleRate (modelRate);
    }

    void setControls (const CircuitControls& controls) { model->setControls (controls, false); }

    // Runs one window, the same source voltage on both channels, and adds it
    // to the tally (or only runs it, to settle). Returns its time.
    double run (const double* input, std::size_t count, bool counted)
    {
        tovek::CircuitModelTestAccess access (*model);
        double evaluations = 0.0, assemblies = 0.0;
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t n = 0; n < count; ++n)
        {
            const auto report = access.advanceSample (input[n], input[n]);
            evaluations += report.circuitEvaluations;
            assemblies += report.circuitEvaluations - report.reusedEvaluations;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
        if (counted)
        {
            tally.seconds += elapsed.count();
            tally.worstWindow = std::max (tally.worstWindow, elapsed.count());
            tally.evaluations += evaluations;
            tally.assemblies += assemblies;
            tally.samples += double (count);
        }
        return elapsed.count();
    }

    Tally tally;

private:
    std::unique_ptr<tovek::CircuitModel> model; // large: keep it off the stack
};

// Runs the model over the signal window by window; windowAction, if given,
// may change its controls before a window (by its index).
template <typename WindowAction>
void runWindows (benchmark::State& state, double hostRate, const std::vector<double>& signal,
                 const CircuitControls& startControls, WindowAction windowAction)
{
    const double modelRate = 4.0 * hostRate;
    const auto window = static_cast<std::size_t> (std::llround (windowSeconds * modelRate));
    TimedCircuit circuit (modelRate, startControls);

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
        circuit.run (next(), window, false);

    std::size_t index = 0;
    for (auto _ : state)
    {
        windowAction (index, circuit);
        state.SetIterationTime (circuit.run (next(), window, true));
        ++index;
    }

    const Tally& t = circuit.tally;
    const double audioSeconds = t.samples / modelRate;
    state.counters["realTimeFactor"] = audioSeconds / t.seconds;
    state.counters["worstWindowFactor"] = windowSeconds / t.worstWindow;
    state.counters["evaluationsPerSample"] = t.evaluations / t.samples;
    state.counters["assembliesPerSample"] = t.assemblies / t.samples;
}

void level (benchmark::State& state, Source source, double volts)
{
    const double hostRate = double (state.range (0));
    const auto signal = makeSignal (source, volts, 4.0 * hostRate);
    runWindows (state, hostRate, signal, defaultControls, [] (std::size_t, TimedCircuit&) {});
}

// Every 20 windows the controls flip between two settings: the worst window
// is the one just after a change.
void controlChange (benchmark::State& state, const CircuitControls& changed)
{
    const double hostRate = double (state.range (0));
    const auto signal = makeSignal (Source::sine, 1.0, 4.0 * hostRate);
    runWindows (state, hostRate, signal, defaultControls, [&changed] (std::size_t index, TimedCircuit& circuit) {
        if (index % 20 == 0)
            circuit.setControls ((index / 20) % 2 == 0 ? changed : defaultControls);
    });
}

void Circuit_Silence (benchmark::State& state) { level (state, Source::silence, 0.0); }
void Circuit_Sine1kHz_0V1 (benchmark::State& state) { level (state, Source::sine, 0.1); }
void Circuit_Sine1kHz_1V (benchmark::State& state) { level (state, Source::sine, 1.0); }
void Circuit_Sine1kHz_5V (benchmark::State& state) { level (state, Source::sine, 5.0); }
void Circuit_Guitar (benchmark::State& state) { level (state, Source::guitar, 0.0); }

void Circuit_1V_BrillianceSwitched (benchmark::State& state)
{
    CircuitControls bright = defaultControls;
    bright[control::brilliance] = 1.0;
    controlChange (state, bright);
}

void Circuit_1V_NineControlsChanged (benchmark::State& state)
{
    CircuitControls moved = defaultControls;
    using namespace control;
    for (const auto& [index, value] : { std::pair<Index, double> { ch1Volume, 0.9 }, { ch1Bass, 0.1 }, { ch1Treble, 0.9 },
                                        { ch2Volume, 0.2 }, { ch2Bass, 0.8 }, { ch2Treble, 0.2 },
                                        { tremSpeed, 0.9 }, { tremIntensity, 0.7 }, { tunerVolume, 0.8 } })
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
