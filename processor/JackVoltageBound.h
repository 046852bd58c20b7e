#pragma once

// The input reaches the amplifier's jacks in volts: 1.0 full scale is 1 V. A
// guitar pickup peaks near 1 V and a line output at its very loudest near
// 17 V. Far beyond that the Newton iteration exhausts its passes on sample
// after sample, holding the audio thread for many block lengths for an
// output that means nothing, so a sample beyond 20 V is held at 20 V.
// Every sample within the bound passes unchanged, and so do infinities and
// NaN, which the circuit takes as silence.

#include <algorithm>
#include <cmath>

namespace tovek
{

constexpr double jackVoltageBound = 20.0;

inline double boundedJackVoltage (double volts) noexcept
{
    return std::isinf (volts) ? volts : std::clamp (volts, -jackVoltageBound, jackVoltageBound);
}

} // namespace tovek
