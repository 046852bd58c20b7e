#pragma once

// The power pentode: space-charge law in the combined control voltage, the
// plate knee that diverts the cathode stream to the screen, and the
// control-grid diode. Always inlined, like the triode law.

#include "DeviceLaws.h"

namespace tovek
{

struct PentodeParameters
{
    double mu = 9.551581859488321;
    double kg1 = 469.3006821305789;
    double kg2 = 7363.675037182405;
    double plateSlope = 0.0005669237537461825;
    double kneeAlpha = 0.03918853169194486;
    double screenKnee = 13.136447170854098;
    double ex = 1.35;
    double kp = 48.0;
    double screenSmoothing = 0.0;
};

struct DiodeParameters
{
    double saturationCurrent;
    double emissionCoefficient;
    double temperature;
    double seriesResistance;
};

// The one control-grid diode both pentodes use.
constexpr DiodeParameters pentodeGridDiode { 1e-9, 1.0, 300.15, 1001.0 };

constexpr double boltzmannEvPerKelvin = 8.617333262145e-5;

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
    const ValueSlope grid = gridDiodeCurrent (vg1k, pentodeGridDiode);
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

} // namespace tovek
