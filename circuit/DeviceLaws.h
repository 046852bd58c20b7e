#pragma once

// What every device law returns, and the scalar laws the valve laws are built
// from. Every law is a pure function that returns its currents together with
// their exact derivatives, because the Newton iteration converges only as well
// as these slopes are right. The laws themselves: TriodeLaw.h, PentodeLaw.h
// (with its control-grid diode) and RectifierLaw.h. They are written inline,
// for the circuit assembly to inline them: a valve law called across
// translation units returns its whole stamp through memory and keeps the
// caller from holding its values in registers.

#include "LawTables.h"

#include <algorithm>
#include <cmath>

namespace tovek
{

struct ValueSlope
{
    double value = 0.0;
    double slope = 0.0; // d value / d (the law's input voltage)
};

// currents[i] flows from the network into terminal i and leaves through the
// device's reference terminal (the cathode). derivatives[i][j] is
// d currents[i] / d (V(terminal j) - V(reference)).
// Triode terminals: 0 plate, 1 grid. Pentode: 0 plate, 1 control grid, 2 screen.
struct DeviceStamp
{
    double currents[3] = {};
    double derivatives[3][3] = {};
};

struct Softplus
{
    double value;    // ln(1 + e^z)
    double logistic; // 1 / (1 + e^-z), the derivative of the softplus
};

// Evaluated through the exponential of -|z|, which never overflows and keeps
// full relative precision of the tiny tail on either side.
inline Softplus softplus (double z)
{
    if (z >= 0.0)
    {
        const double e = std::exp (-z);
        return { std::log1p (e) + z, 1.0 / (1.0 + e) };
    }
    const double e = std::exp (z);
    return { std::log1p (e), e / (e + 1.0) };
}

// The Hermite rows of one table, for v within it.
inline ValueSlope tabulatedLaw (double v, double lo, const LawTableRow* rows, int lastRow)
{
    const double r = (v - lo) * lawTableStepsPerVolt;
    const int row = std::min (static_cast<int> (r), lastRow);
    const double o = r - row;
    const LawTableRow& p = rows[row];
    const double value = p[0] + o * (p[1] + o * (p[2] + o * (p[3] + o * (p[4] + o * p[5]))));
    const double slope = lawTableStepsPerVolt
                         * (p[1] + o * (2.0 * p[2] + o * (3.0 * p[3] + o * (4.0 * p[4] + o * 5.0 * p[5]))));
    return { value, slope };
}

// The analytic law outside the tables; rare, so kept out of line.
[[gnu::noinline]] inline ValueSlope analyticPowerLaw (double v, double k, double c, double x)
{
    const Softplus s = softplus (c * v);
    const double base = s.value / c;
    const double p = k * std::pow (base, x - 1.0);
    return { p * base, p * x * s.logistic };
}

inline ValueSlope softPowerLaw (double v, double k, double c, double x, bool plateTable)
{
    const double lo = plateTable ? plateLawFirstVoltage : gridLawFirstVoltage;
    const double hi = plateTable ? plateLawLastVoltage : gridLawLastVoltage;
    if (lo <= v && v <= hi)
        return tabulatedLaw (v, lo, plateTable ? plateLawTable.data() : gridLawTable.data(),
                             plateTable ? plateLawRows - 1 : gridLawRows - 1);
    return analyticPowerLaw (v, k, c, x);
}

inline ValueSlope smoothStep (double v, double b)
{
    if (v >= b)
        return { 1.0, 0.0 };
    if (v <= 0.0)
        return { 0.0, 0.0 };
    const double t = v / b;
    return { ((6.0 * t - 15.0) * t + 10.0) * (t * t * t), 30.0 * (t * t) * ((1.0 - t) * (1.0 - t)) / b };
}

// A cubic knee of width eps joins zero to the identity with matching value
// and slope at both ends, so a current that the law pushes below zero is
// floored without a kink in the Jacobian.
inline ValueSlope softClampZero (double x)
{
    constexpr double eps = 1e-10;
    if (x >= eps)
        return { x, 1.0 };
    const double t = std::clamp (x / eps, 0.0, 1.0);
    return { eps * (t * t) * (2.0 - t), (4.0 - 3.0 * t) * t };
}

} // namespace tovek
