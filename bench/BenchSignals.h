#pragma once

// The input signals of the level benchmarks, as source volts: silence, a
// sine, a square wave (no band limit: each edge a jump), both of 1 kHz
// unless another whole number of hertz is given, white noise and a
// guitar-like signal. One second at the given rate, which loops without a
// seam (a whole number of periods; each guitar note starts from zero). And
// the host rates that every level case runs at.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovek_bench
{

enum class Source { silence, sine, square, noise, guitar };

inline std::vector<double> makeSignal (Source source, double volts, double rate, double hertz = 1000.0)
{
    constexpr double pi = 3.141592653589793;
    const auto count = static_cast<std::size_t> (rate);
    std::vector<double> signal (count, 0.0);
    std::uint64_t noiseState = 42;
    for (std::size_t n = 0; n < count; ++n)
    {
        const double t = double (n) / rate;
        if (source == Source::sine)
            signal[n] = volts * std::sin (2.0 * pi * hertz * t);
        else if (source == Source::square)
            signal[n] = std::sin (2.0 * pi * hertz * t) >= 0.0 ? volts : -volts;
        else if (source == Source::noise)
        {
            // White, evenly spread within +-volts, from a fixed-seed linear
            // congruential generator so that every run plays the same samples.
            noiseState = noiseState * 6364136223846793005ull + 1442695040888963407ull;
            signal[n] = volts * (double (noiseState >> 11) * 0x1.0p-52 - 1.0);
        }
        else if (source == Source::guitar)
        {
            // A plucked string: ten harmonics of 110 Hz, then of 165 Hz, each
            // note decaying over its half second from peaks near 0.8 V, as a
            // hot pickup gives on a hard attack.
            const double fundamental = t < 0.5 ? 110.0 : 165.0;
            const double age = std::fmod (t, 0.5);
            double sample = 0.0;
            for (int h = 1; h <= 10; ++h)
                sample += (0.47 / h) * std::exp (-3.0 * age * (1.0 + 0.2 * h)) * std::sin (2.0 * pi * fundamental * h * age);
            signal[n] = sample;
        }
    }
    return signal;
}

// 100 windows of 10 ms (one second of audio) per case, at 44.1 and 48 kHz.
inline void hostRates (benchmark::internal::Benchmark* b)
{
    b->ArgName ("hostRate")->Arg (44100)->Arg (48000)->UseManualTime()->Iterations (100)->Unit (benchmark::kMillisecond);
}

} // namespace tovek_bench
