#pragma once

// Test and benchmark support: runs the circuit model over buffers of source
// voltages at a given model rate and controls, counts how hard the Newton
// iteration worked, and measures tones in the result. Not part of the product.

#include "CircuitModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tovek
{

struct NewtonCounters
{
    int64_t samples = 0;
    int64_t newtonSteps = 0;         // linear solves, over all passes
    int64_t circuitEvaluations = 0;  // line-search trials included
    int64_t restartedSamples = 0;    // converged only in pass 1 or 2
    int64_t failedSamples = 0;       // every pass failed; the previous sample was repeated
    int32_t mostStepsInOneSample = 0;

    double stepsPerSample() const { return samples > 0 ? double (newtonSteps) / double (samples) : 0.0; }
};

class CircuitDriver
{
public:
    // Prepares the model as the processor does: controls snapped, then the rate.
    explicit CircuitDriver (double modelRate = 192000.0, const CircuitControls& controls = defaultControls);

    double modelRate() const { return rate; }
    std::size_t samplesFor (double seconds) const;

    // New targets; without snap the model glides towards them.
    void setControls (const CircuitControls& controls, bool snap = false);

    // One model sample with separate channel sources.
    double step (double channel1Input, double channel2Input);

    // The same source voltage on both channels, as the processor feeds them.
    std::vector<double> run (const std::vector<double>& input);
    std::vector<double> runSilence (std::size_t sampleCount);

    const NewtonCounters& counters() const { return newtonCounters; }
    void resetCounters() { newtonCounters = {}; }

    CircuitModel& model() { return *circuit; }

private:
    double rate;
    std::unique_ptr<CircuitModel> circuit; // large: keep it off the stack
    NewtonCounters newtonCounters;
};

// amplitude * sin (2 pi frequency t) sampled at rate.
std::vector<double> sineWave (double amplitude, double frequency, double rate, std::size_t sampleCount);

// The last `count` samples of a signal.
std::vector<double> tail (const std::vector<double>& signal, std::size_t count);

// Peak amplitude of the component at `frequency`, from a Hann-windowed
// discrete-time Fourier transform at exactly that frequency, so that hum,
// DC and neighbouring tones leak in only through the window's side lobes.
double toneAmplitude (const double* signal, std::size_t count, double frequency, double rate);
double toneAmplitude (const std::vector<double>& signal, double frequency, double rate);

// The frequency between low and high where the Hann-windowed spectrum peaks,
// refined between grid points to a small fraction of a bin.
double dominantFrequency (const std::vector<double>& signal, double rate, double low, double high);

// Amplitude at `frequency` in successive Hann windows of `windowSeconds`,
// advanced by `hopSeconds`: the envelope of a tone, sampled at 1/hopSeconds.
std::vector<double> toneEnvelope (const std::vector<double>& signal, double frequency, double rate,
                                  double windowSeconds, double hopSeconds);

double rootMeanSquare (const std::vector<double>& signal);
double largestMagnitude (const std::vector<double>& signal);
bool allFinite (const std::vector<double>& signal);

} // namespace tovek
