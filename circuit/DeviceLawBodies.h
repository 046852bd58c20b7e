#pragma once

// The device laws of DeviceLaws.h, written once, here, in tovek::laws under
// the same names, for the circuit assembly to inline: a valve law called
// across translation units returns its whole stamp through memory and keeps
// the caller from holding its values in registers. DeviceLaws.cpp makes the
// out-of-line functions of DeviceLaws.h from these bodies, so the two agree to
// the bit. The valve laws are always inlined: the compiler's own measure of
// their size would keep them out of line in an assembly that calls them a
// dozen times.

#include "DeviceLaws.h"
#include "LawTables.h"

#include <algorithm>
#include <cmath>

namespace tovek::laws
{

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

// Triode plate law in the effective control voltage, and grid law.
constexpr double plateK = 0.002242, plateC = 3.4, plateX = 1.26;
constexpr double gridK = 0.0006177, gridC = 9.901, gridX = 1.314;
constexpr double triodeMu = 103.2;            // amplification factor
constexpr double gridLeakage = 8.025e-8;      // A, always flowing into the grid
constexpr double plateFadeWidth = 20.0;       // V over which the plate current fades in

constexpr double boltzmannEvPerKelvin = 8.617333262145e-5;

// Rectifier diode power law i = a vd^n.
constexpr double rectifierA = 0.0007406072377555973;
constexpr double rectifierN = 1.4066536615021115;
constexpr double rectifierNMinus1 = 0.40665366150211146;

// The scalar laws the valve laws are built from, inlined into them.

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
    const double hi = plateTable ? 6.0 : 3.0;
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

[[gnu::always_inline]] inline DeviceStamp triodeCurrents (double vpk, double vgk)
{
    double ig = gridLeakage;
    double dig = 0.0;
    if (vgk > -2.0)
    {
        const ValueSlope g = softPowerLaw (vgk, gridK, gridC, gridX, false);
        ig = gridLeakage + g.value;
        dig = g.slope;
    }

    // The plate conducts only with the plate above the cathode and the
    // effective control voltage above the law's cut-off (a NaN passes both
    // tests and spreads).
    double plateCurrent = 0.0;
    double plateByPlate = 0.0;
    double plateByGrid = 0.0;
    const double u = vgk + vpk / triodeMu;
    if (! (vpk <= 0.0) && ! (u <= -3.0))
    {
        // The grid current is taken out of the cathode stream, so the plate
        // receives what the grid does not.
        const ValueSlope p = softPowerLaw (u, plateK, plateC, plateX, true);
        const ValueSlope q = softClampZero (p.value - ig);
        const ValueSlope s = smoothStep (vpk, plateFadeWidth);

        plateCurrent = s.value * q.value;
        plateByPlate = (p.slope / triodeMu) * q.slope * s.value + s.slope * q.value;
        plateByGrid = (p.slope - dig) * q.slope * s.value;
    }

    // Every entry given, so that the stamp is built in registers rather than
    // cleared in memory first.
    return { { plateCurrent, ig, 0.0 }, { { plateByPlate, plateByGrid, 0.0 }, { 0.0, dig, 0.0 }, { 0.0, 0.0, 0.0 } } };
}

inline ValueSlope gridDiodeCurrent (double v, const DiodeParameters& D)
{
    const double nvt = D.temperature * boltzmannEvPerKelvin * D.emissionCoefficient;
    const double isr = D.saturationCurrent * D.seriesResistance;

    // Far in reverse the junction carries the whole voltage and the current
    // is the saturation current to the last bit.
    if ((isr + v) / nvt < -40.0 && D.saturationCurrent < 1000.0 && D.saturationCurrent / nvt < 1000.0)
        return { -D.saturationCurrent, 0.0 };

    // Solve isr (e^y - 1) + nvt y = v for the junction voltage y (in units of
    // nvt). Forward, the logarithmic start lands near the resistive branch.
    double y = v / nvt;
    if (v >= 0.0)
        y = std::min (std::log1p (v / isr), v / nvt);
    for (int iteration = 0; iteration < 16; ++iteration)
    {
        const double m = std::expm1 (y);
        const double F = isr * m + nvt * y - v;
        y = y - F / (isr * (m + 1.0) + nvt);
        if (std::fabs (F) < 1e-14)
            break;
    }
    const double m = std::expm1 (y);
    return { D.saturationCurrent * m, D.saturationCurrent * (m + 1.0) / (isr * (m + 1.0) + nvt) };
}

[[gnu::always_inline]] inline DeviceStamp pentodeCurrents (double vpk, double vg1k, double vg2k, const PentodeParameters& P)
{
    // Every entry of the stamp is given where it is returned, so that it is
    // built in registers rather than cleared in memory first.
    const ValueSlope grid = laws::gridDiodeCurrent (vg1k, pentodeGridDiode);
    if (vg2k <= 0.0)
        return { { 0.0, grid.value, 0.0 }, { { 0.0, 0.0, 0.0 }, { 0.0, grid.slope, 0.0 }, { 0.0, 0.0, 0.0 } } };

    // Dividing by a width of 1 V is exact, so these fades cost no division.
    const ValueSlope screenFade = smoothStep (vg2k, 1.0);
    const ValueSlope plateFade = smoothStep (vpk, 1.0);
    const double s2 = screenFade.value, ds2 = screenFade.slope;
    const double sa = plateFade.value, dsa = plateFade.slope;

    const double va = std::max (vpk, 0.0);
    const double vs = std::max (vg2k, 1e-12);
    const double w = std::sqrt (vs * vs + P.screenSmoothing);

    // Space-charge law in the combined control voltage, with a soft cut-off.
    const Softplus sp = softplus (P.kp * (1.0 / P.mu + vg1k / w));
    const double s = sp.value, sigma = sp.logistic;
    const double e1 = s * vs / P.kp;
    const double q = std::pow (e1, P.ex - 1.0);
    const double pw = q * e1;
    const double dpw1 = P.ex * q * vs * sigma / w;
    const double dpw2 = P.ex * q * (s / P.kp - vs * vs * sigma * vg1k / (w * w * w));

    // At low plate voltage the knee d diverts the cathode stream from the
    // plate to the screen.
    const double a = P.kneeAlpha * va;
    const double d = std::exp (-a * std::sqrt (a));
    const double dd = -1.5 * P.kneeAlpha * std::sqrt (a) * d;

    const double hk = 1.0 / P.kg1 - 1.0 / P.kg2;
    const double gp = va * P.plateSlope / P.kg1 + (1.0 - d) * hk;
    const double gs = (1.0 + P.screenKnee * d) / P.kg2;

    const ValueSlope plate = softClampZero (gp * pw);
    const ValueSlope screen = softClampZero (gs * pw);
    const double cp = plate.value, dcp = plate.slope;
    const double cs = screen.value, dcs = screen.slope;

    const double plateCurrent = cp * sa * s2;
    const double screenCurrent = cs * s2;

    const double plateByPlate = (P.plateSlope / P.kg1 - hk * dd) * pw * dcp * sa * s2 + cp * dsa * s2;
    const double plateByGrid = gp * dpw1 * dcp * sa * s2;
    const double plateByScreen = gp * dpw2 * dcp * sa * s2 + cp * sa * ds2;
    const double screenByPlate = (pw / P.kg2) * P.screenKnee * dd * dcs * s2;
    const double screenByGrid = gs * dpw1 * dcs * s2;
    const double screenByScreen = gs * dpw2 * dcs * s2 + cs * ds2;
    return { { plateCurrent, grid.value, screenCurrent },
             { { plateByPlate, plateByGrid, plateByScreen }, { 0.0, grid.slope, 0.0 }, { screenByPlate, screenByGrid, screenByScreen } } };
}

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

} // namespace tovek::laws
