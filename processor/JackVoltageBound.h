#pragma once

// The input reaches the amplifier's jacks in volts: 1.0 full scale is 1 V,
// about the peak of a hot guitar pickup. Far beyond any instrument, large
// and fast swings make the Newton iteration exhaust its passes on sample
// after sample, holding the audio thread for many block lengths for an
// output that means nothing. So what reaches the jacks is held within 10 V;
// its change from one model sample to the next is held within 2 V, and
// within 0.35 V where either sample lies beyond 3 V.
//
// None of this touches a signal within full scale: after the oversampler's
// filters such a signal, whatever its shape, peaks at no more than 2.76 V
// and changes by no more than 1.46 V per model sample (a full-scale square
// wave by 0.56 V, full-scale white noise by about 1.0 V). Every such sample
// passes bit for bit. Infinities and NaN pass unchanged too, for the circuit
// to take as silence, and the next sample's change is counted from silence.

#include <algorithm>
#include <cmath>

namespace tovek
{

constexpr double jackVoltageBound = 10.0;
constexpr double jackVoltageStepBound = 2.0;
constexpr double jackVoltageLoudLevel = 3.0;
constexpr double jackVoltageLoudStepBound = 0.35;

class JackVoltageLimiter
{
public:
    // The circuit starts at rest, with silence at its jacks.
    void reset() noexcept { lastVolts = 0.0; }

    double process (double volts) noexcept
    {
        if (! std::isfinite (volts))
        {
            lastVolts = 0.0;
            return volts;
        }

        const double held = std::clamp (volts, -jackVoltageBound, jackVoltageBound);
        const bool loud = std::abs (held) > jackVoltageLoudLevel || std::abs (lastVolts) > jackVoltageLoudLevel;
        const double step = loud ? jackVoltageLoudStepBound : jackVoltageStepBound;
        lastVolts = std::clamp (held, lastVolts - step, lastVolts + step);
        return lastVolts;
    }

private:
    double lastVolts = 0.0;
};

} // namespace tovek
