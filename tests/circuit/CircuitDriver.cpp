/*
 * Runs a CircuitModel sample by sample and measures tones in what comes out. CircuitDriver owns
 * the model and prepares it. Each step goes through CircuitModelTestAccess so that the per-sample
 * Newton report can be added into the counters. The free functions all rest on one pipeline: a
 * Hann window, then Goertzel's recurrence at a single frequency, then scaling by the window's sum.
 * dominantFrequency searches that magnitude over frequency, and toneEnvelope repeats toneAmplitude
 * over sliding windows.
 */
#include "CircuitDriver.h"

#include "CircuitModelTestAccess.h"

#include <algorithm>
#include <cmath>

namespace tovek
{

namespace
{

constexpr double pi = 3.141592653589793;

// Periodic Hann window: it divides by count rather than count - 1, so its sum is count/2 for count
// of 2 or more. For example, with count 4 the weights are 0, 0.5, 1, 0.5, which sum to 2.
double hann (std::size_t n, std::size_t count)
{
    return 0.5 - 0.5 * std::cos (2.0 * pi * double (n) / double (count));
}

// |sum x[n] e^(-j omega n)| by Goertzel's recurrence, valid at any frequency,
// not only on the bins of a transform of this length.
double goertzelMagnitude (const double* x, std::size_t count, double frequency, double rate)
{
    const double omega = 2.0 * pi * frequency / rate;
    const double coefficient = 2.0 * std::cos (omega);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t n = 0; n < count; ++n)
    {
        // Second-order resonator at omega: s holds the running state, and s1 and s2 are its last
        // two values.
        const double s = x[n] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // |X|^2 = s1^2 + s2^2 - 2cos(omega) s1 s2. Rounding can leave this slightly below zero, and
    // std::max keeps sqrt from returning NaN in that case.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return std::sqrt (std::max (power, 0.0));
}

// Returns the windowed copy and hands back the window's sum through windowSum, which toneAmplitude
// uses to normalise the Goertzel magnitude.
std::vector<double> windowed (const double* signal, std::size_t count, double& windowSum)
{
    std::vector<double> result (count);
    windowSum = 0.0;
    for (std::size_t n = 0; n < count; ++n)
    {
        const double w = hann (n, count);
        windowSum += w;
        result[n] = w * signal[n];
    }
    return result;
}

} // namespace

CircuitDriver::CircuitDriver (double modelRate, const CircuitControls& controls)
    : rate (modelRate), circuit (std::make_unique<CircuitModel>())
{
    circuit->setControls (controls, true);
    circuit->setSampleRate (modelRate);
}

std::size_t CircuitDriver::samplesFor (double seconds) const
{
    // Rounds to the nearest sample rather than truncating. For example, 1e-5 s at 192000 Hz is
    // 1.92, which gives 2 samples, where truncation would give 1.
    return static_cast<std::size_t> (std::llround (seconds * rate));
}

void CircuitDriver::setControls (const CircuitControls& controls, bool snap)
{
    circuit->setControls (controls, snap);
}

double CircuitDriver::step (double channel1Input, double channel2Input)
{
    // A fresh accessor per sample is cheap, because it only holds a reference to the model.
    const auto report = CircuitModelTestAccess (*circuit).advanceSample (channel1Input, channel2Input);

    ++newtonCounters.samples;
    newtonCounters.newtonSteps += report.newtonSteps;
    newtonCounters.circuitEvaluations += report.circuitEvaluations;
    // A convergedPass of 0 counts as neither restarted nor failed. Positive values mark a later
    // pass, and negative values mark failure.
    if (report.convergedPass > 0)
        ++newtonCounters.restartedSamples;
    if (report.convergedPass < 0)
        ++newtonCounters.failedSamples;
    newtonCounters.mostStepsInOneSample = std::max (newtonCounters.mostStepsInOneSample, report.newtonSteps);

    return report.speakerVoltage;
}

std::vector<double> CircuitDriver::run (const std::vector<double>& input)
{
    // The output is as long as the input, and the same voltage drives both channels. Empty input
    // gives empty output.
    std::vector<double> output (input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        output[n] = step (input[n], input[n]);
    return output;
}

std::vector<double> CircuitDriver::runSilence (std::size_t sampleCount)
{
    return run (std::vector<double> (sampleCount, 0.0));
}

std::vector<double> sineWave (double amplitude, double frequency, double rate, std::size_t sampleCount)
{
    std::vector<double> result (sampleCount);
    // Phase starts at zero on every call, so successive buffers do not continue one another's
    // phase.
    for (std::size_t n = 0; n < sampleCount; ++n)
        result[n] = amplitude * std::sin (2.0 * pi * frequency * double (n) / rate);
    return result;
}

std::vector<double> tail (const std::vector<double>& signal, std::size_t count)
{
    // If count is at least the signal's length, the whole signal is returned.
    const std::size_t begin = signal.size() > count ? signal.size() - count : 0;
    return std::vector<double> (signal.begin() + static_cast<std::ptrdiff_t> (begin), signal.end());
}

double toneAmplitude (const double* signal, std::size_t count, double frequency, double rate)
{
    // With no samples the window sum would be zero, so zero is returned instead of dividing by it.
    if (count == 0)
        return 0.0;
    double windowSum = 0.0;
    const auto x = windowed (signal, count, windowSum);
    // A sine of amplitude A contributes A/2 times the window's sum.
    return 2.0 * goertzelMagnitude (x.data(), count, frequency, rate) / windowSum;
}

double toneAmplitude (const std::vector<double>& signal, double frequency, double rate)
{
    return toneAmplitude (signal.data(), signal.size(), frequency, rate);
}

double dominantFrequency (const std::vector<double>& signal, double rate, double low, double high)
{
    // Also returns 0 when low or high is NaN, since !(high > low) is then true.
    if (signal.empty() || ! (high > low))
        return 0.0;

    double windowSum = 0.0;
    const auto x = windowed (signal.data(), signal.size(), windowSum);
    const auto magnitude = [&x, rate] (double f) { return goertzelMagnitude (x.data(), x.size(), f, rate); };

    // Half-bin grid: the Hann main lobe is four bins wide, so the peak cannot
    // fall between grid points unseen.
    const double gridStep = rate / double (x.size()) * 0.5;
    // Starting bestMagnitude at -1 lets the first grid point always win, so best is set even if
    // every magnitude is zero. For example, 19200 samples at 192000 Hz give 10 Hz bins and a 5 Hz
    // grid.
    double best = low;
    double bestMagnitude = -1.0;
    for (double f = low; f <= high; f += gridStep)
    {
        const double m = magnitude (f);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = f;
        }
    }

    // Golden-section search on the main lobe around the best grid point.
    const double ratio = 0.6180339887498949;
    // The bracket spans one grid step on each side of the best point, clipped to [low, high].
    double a = std::max (low, best - gridStep);
    double b = std::min (high, best + gridStep);
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double mc = magnitude (c);
    double md = magnitude (d);
    // Each iteration keeps one interior point and evaluates only one new one. Forty iterations
    // shrink the bracket by 0.618^40, about 4e-9, so a 10 Hz bracket narrows to about 4e-8 Hz.
    for (int iteration = 0; iteration < 40; ++iteration)
    {
        // If c scores higher, the peak lies in [a, d], so d becomes the new upper end and the old
        // c becomes the new d.
        if (mc > md)
        {
            b = d;
            d = c;
            md = mc;
            c = b - ratio * (b - a);
            mc = magnitude (c);
        }
        else
        {
            a = c;
            c = d;
            mc = md;
            d = a + ratio * (b - a);
            md = magnitude (d);
        }
    }
    return 0.5 * (a + b);
}

std::vector<double> toneEnvelope (const std::vector<double>& signal, double frequency, double rate,
                                  double windowSeconds, double hopSeconds)
{
    const auto window = static_cast<std::size_t> (std::llround (windowSeconds * rate));
    // The hop is at least 1 so that the loop always advances. For example, a 0.01 s window and a
    // 0.005 s hop at 192000 Hz give 1920 and 960 samples, and a 1 s signal then yields 199 values.
    const auto hop = std::max<std::size_t> (1, static_cast<std::size_t> (std::llround (hopSeconds * rate)));
    std::vector<double> envelope;
    // A window that rounds to zero samples, or is longer than the signal, gives an empty envelope.
    for (std::size_t begin = 0; window > 0 && begin + window <= signal.size(); begin += hop)
        envelope.push_back (toneAmplitude (signal.data() + begin, window, frequency, rate));
    return envelope;
}

double rootMeanSquare (const std::vector<double>& signal)
{
    double sum = 0.0;
    for (const double v : signal)
        sum += v * v;
    // An empty signal gives 0 instead of dividing by zero.
    return signal.empty() ? 0.0 : std::sqrt (sum / double (signal.size()));
}

double largestMagnitude (const std::vector<double>& signal)
{
    double largest = 0.0;
    for (const double v : signal)
        largest = std::max (largest, std::abs (v));
    return largest;
}

bool allFinite (const std::vector<double>& signal)
{
    // True for an empty signal.
    return std::all_of (signal.begin(), signal.end(), [] (double v) { return std::isfinite (v); });
}

} // namespace tovek
