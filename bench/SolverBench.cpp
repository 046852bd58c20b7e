// The two per-iteration costs of the Newton step: assembling the circuit
// (evaluateCircuit, unrolled and general) and solving the linear system
// (solveLinear, generic and unrolled). Each case reports its calls per second and, as x_realtime, how
// many times faster than real time that is for a model at 192 kHz that calls
// it three times per sample (a Newton step takes two to three iterations).

#include "CircuitModelTestAccess.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{

using namespace tovek;

constexpr double modelRate = 192000.0;
constexpr double callsPerModelSample = 3.0;

void reportRates (benchmark::State& state)
{
    state.counters["calls_per_s"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) / (modelRate * callsPerModelSample),
                                                       benchmark::Counter::kIsRate);
}

// A model at its operating point, as the processor prepares it.
std::unique_ptr<CircuitModel> preparedModel()
{
    auto model = std::make_unique<CircuitModel>();
    model->setControls (defaultControls, true);
    model->setSampleRate (modelRate);
    return model;
}

// The assembly as the Newton step runs it (unrolled for the stored netlist),
// and its general form, which runs wherever the structure is another one.
void evaluate (benchmark::State& state, bool unrolled)
{
    auto model = preparedModel();
    CircuitModelTestAccess access (*model);
    access.useGeneratedSolver() = unrolled;
    for (auto _ : state)
    {
        access.evaluateCircuit();
        benchmark::DoNotOptimize (access.residual());
        benchmark::ClobberMemory();
    }
    reportRates (state);
}

void evaluateCircuit (benchmark::State& state) { evaluate (state, true); }
void evaluateCircuitGeneralForm (benchmark::State& state) { evaluate (state, false); }

// The solve consumes its matrix and right-hand side, so each iteration first
// restores the operating point's Jacobian and residual (the same block copy
// evaluateCircuit starts with; restoreOnly measures it alone).
void solve (benchmark::State& state, bool generated, bool restoreOnly)
{
    auto model = preparedModel();
    CircuitModelTestAccess access (*model);
    access.evaluateCircuit();
    const int count = access.nonZeroCount();
    std::unique_ptr<double[]> jacobian (new double[count]);
    double residual[unknownCount];
    std::memcpy (jacobian.get(), access.workValues(), sizeof (double) * count);
    std::memcpy (residual, access.residual(), sizeof residual);
    access.useGeneratedSolver() = generated;

    bool solved = true;
    for (auto _ : state)
    {
        std::memcpy (access.workValues(), jacobian.get(), sizeof (double) * count);
        std::memcpy (access.residual(), residual, sizeof residual);
        benchmark::ClobberMemory();
        if (! restoreOnly)
            solved = access.solveLinear() && solved;
        benchmark::DoNotOptimize (access.solution());
        benchmark::ClobberMemory();
    }
    if (! solved)
        state.SkipWithError ("the operating point's system did not solve");
    reportRates (state);
}

void solveLinearGeneric (benchmark::State& state) { solve (state, false, false); }
void solveLinearGenerated (benchmark::State& state) { solve (state, true, false); }
void restoreSystemOnly (benchmark::State& state) { solve (state, true, true); }

} // namespace

BENCHMARK (evaluateCircuit);
BENCHMARK (evaluateCircuitGeneralForm);
BENCHMARK (solveLinearGeneric);
BENCHMARK (solveLinearGenerated);
BENCHMARK (restoreSystemOnly);
