// processSample at 192000 Hz (a 48 kHz host, four times oversampled), default
// controls. Reported as a multiple of real time, with how hard the Newton
// iteration worked on the same signal: mean linear solves per sample, samples
// that needed a restarted pass, and samples on which every pass failed.

#include "CircuitDriver.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

constexpr double modelRate = 192000.0;

void runAt440Hz (benchmark::State& state, double sourceVolts)
{
    using namespace tovek;

    // One second of tone, run over and over. The first second settles the
    // supply; the counters come from the second, on the settled circuit.
    const auto signal = sineWave (sourceVolts, 440.0, modelRate, static_cast<size_t> (modelRate));
    CircuitDriver driver (modelRate);
    driver.run (signal);
    driver.resetCounters();
    driver.run (signal);
    const NewtonCounters counters = driver.counters();

    CircuitModel& model = driver.model();
    size_t n = 0;
    double sink = 0.0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        sink += model.processSample (signal[n], signal[n]);
        if (++n == signal.size())
            n = 0;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    benchmark::DoNotOptimize (sink);

    // Seconds of 48 kHz audio (192000 model samples each) per second of one core.
    state.counters["realTimeFactor"] = double (state.iterations()) / modelRate / elapsed.count();
    state.counters["newtonStepsPerSample"] = counters.stepsPerSample();
    state.counters["evaluationsPerSample"] = double (counters.circuitEvaluations) / double (counters.samples);
    state.counters["mostStepsInOneSample"] = counters.mostStepsInOneSample;
    state.counters["restartedSamples"] = double (counters.restartedSamples);
    state.counters["failedSamples"] = double (counters.failedSamples);
}

// The reference figure: a 0.1 V guitar-level tone.
void NewtonStep_ProcessSample_440Hz_0V1 (benchmark::State& state) { runAt440Hz (state, 0.1); }
BENCHMARK (NewtonStep_ProcessSample_440Hz_0V1)->MinTime (3.0);

// Driven into clipping, where the iteration works hardest.
void NewtonStep_ProcessSample_440Hz_5V (benchmark::State& state) { runAt440Hz (state, 5.0); }
BENCHMARK (NewtonStep_ProcessSample_440Hz_5V)->MinTime (3.0);

} // namespace
