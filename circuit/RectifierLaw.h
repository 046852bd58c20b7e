#pragma once

// The mains rectifier's diode: a power law i = a vd^n in series with a
// resistance, solved for the diode voltage.

#include "DeviceLaws.h"

#include <cmath>

namespace tovek
{

// Series resistance of each rectifier diode in the mains supply.
constexpr double rectifierSeriesResistance = 99.56232556926368;

// Rectifier diode power law i = a vd^n.
constexpr double rectifierA = 0.0007406072377555973;
constexpr double rectifierN = 1.4066536615021115;
constexpr double rectifierNMinus1 = 0.40665366150211146;

inline ValueSlope rectifierCurrent (double v, double r)
{
    if (v <= 0.0)
        return { 0.0, 0.0 };

    // Newton on the diode voltage vd of v = vd + r a vd^n, safeguarded by
    // bisection of the bracket 0 < vd < v that always holds the root.
    double lo = 0.0, hi = v;
    double vd = v / (1.0 + r * rectifierA * std::pow (v, rectifierNMinus1));
    for (int iteration = 0; iteration < 24; ++iteration)
    {
        const double i = rectifierA * std::pow (vd, rectifierN);
        const double F = i * r + vd - v;
        const double g = rectifierN * i / vd;
        if (std::fabs (F) < 1e-11)
            return { i, g / (1.0 + g * r) };
        if (F > 0.0)
            hi = vd;
        else
            lo = vd;
        vd = vd - F / (1.0 + g * r);
        if (! (lo < vd && vd < hi))
            vd = (lo + hi) / 2.0;
    }
    const double i = rectifierA * std::pow (vd, rectifierN);
    const double g = rectifierN * i / vd;
    return { i, g / (1.0 + g * r) };
}

} // namespace tovek
