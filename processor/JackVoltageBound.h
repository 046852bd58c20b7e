#pragma once

// The input reaches the amplifier's jacks in volts: 1.0 full scale is 1 V,
// about the peak of a hot guitar pickup. Far beyond any instrument, large
// and fast swings make the Newton iteration exhaust its passes on sample
// after sample, holding the audio thread for many block lengths for an
// output that means nothing. So what reaches the jacks is held within 10 V;
// its change from one model sample to the next is held within 2 V, and
// within 0.35 V where either sample lies beyond 3 V.
//
// Those bounds alone still pass hard edges just beyond them (a 3 V square,
// a fast 7 V sine), and such edges set the output stage ringing, which the
// iteration pays for on every sample. So once the bounds have had to hold a
// sample, the input counts as far beyond any instrument for the next tenth
// of a second: it is held within 3 V and to a slope of 8 V per millisecond,
// which the circuit follows as cheaply as a 5 V sine. The bounds themselves
// keep watching the input as it comes, so the guard ends a tenth of a second
// after they last held anything, and the jacks then rejoin the input through
// the bounds' own steps.
//
// None of this touches a signal within full scale: after the oversampler's
// filters such a signal, whatever its shape, peaks at no more than 2.76 V
// and changes by no more than 1.46 V per model sample (a full-scale square
// wave by 0.56 V, full-scale white noise by about 1.0 V). Every such sample
// passes bit for bit. Infinities and NaN pass unchanged too, for the circuit
// to take as silence, and the next sample's change is counted from silence.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovek
{

constexpr double jackVoltageBound = 10.0;
constexpr double jackVoltageStepBound = 2.0;
constexpr double jackVoltageLoudLevel = 3.0;
constexpr double jackVoltageLoudStepBound = 0.35;
constexpr double jackVoltageGuardSlope = 8000.0; // volts per second
constexpr double jackVoltageGuardSeconds = 0.1;

class JackVoltageLimiter
{
public:
    // The circuit starts at rest, with silence at its jacks.
    void reset (double modelSampleRate) noexcept
    {
        guardStep = jackVoltageGuardSlope / modelSampleRate;
        guardLength = (std::int64_t) std::ceil (jackVoltageGuardSeconds * modelSampleRate);
        guardLeft = 0;
        lastBounded = 0.0;
        lastVolts = 0.0;
    }

    double process (double volts) noexcept
    {
        if (! std::isfinite (volts))
        {
            lastBounded = 0.0;
            lastVolts = 0.0;
            return volts;
        }

        const double bounded = withinBounds (volts, lastBounded);
        lastBounded = bounded;
        if (bounded != volts)
            guardLeft = guardLength;

        if (guardLeft > 0)
        {
            --guardLeft;
            const double guarded = std::clamp (volts, -jackVoltageLoudLevel, jackVoltageLoudLevel);
            lastVolts = std::clamp (guarded, lastVolts - guardStep, lastVolts + guardStep);
        }
        else
        {
            lastVolts = withinBounds (bounded, lastVolts);
        }
        return lastVolts;
    }

private:
    static double withinBounds (double volts, double last) noexcept
    {
        const double held = std::clamp (volts, -jackVoltageBound, jackVoltageBound);
        const bool loud = std::abs (held) > jackVoltageLoudLevel || std::abs (last) > jackVoltageLoudLevel;
        const double step = loud ? jackVoltageLoudStepBound : jackVoltageStepBound;
        return std::clamp (held, last - step, last + step);
    }

    double guardStep = 0.0;
    std::int64_t guardLength = 0;
    std::int64_t guardLeft = 0;
    double lastBounded = 0.0; // what the bounds alone would have passed
    double lastVolts = 0.0;   // what reached the jacks
};

} // namespace tovek
