#pragma once

// The triode: plate current in the effective control voltage and grid current,
// each a soft power law read from its quintic table (LawTables.h, built from
// the constants here) inside the table's range. Always inlined: the
// compiler's own measure of its size would keep it out of line in an assembly
// that calls it eleven times.

#include "DeviceLaws.h"

namespace tovek
{

// Triode plate law in the effective control voltage, and grid law.
constexpr double plateK = 0.002242, plateC = 3.4, plateX = 1.26;
constexpr double gridK = 0.0006177, gridC = 9.901, gridX = 1.314;
constexpr double triodeMu = 103.2;            // amplification factor
constexpr double gridLeakage = 8.025e-8;      // A, always flowing into the grid
constexpr double plateFadeWidth = 20.0;       // V over which the plate current fades in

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

} // namespace tovek
