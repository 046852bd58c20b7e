/*
 * Gives each device law a callable, non-inline definition in namespace tovek. Every function
 * passes its arguments unchanged to the function of the same name in namespace laws and returns
 * that result, so these wrappers add no computation of their own.
 */
#include "DeviceLaws.h"

#include "DeviceLawBodies.h"

namespace tovek
{

// The plateTable flag is forwarded as is, so this wrapper makes no choice between the table and
// the analytic law itself.
ValueSlope softPowerLaw (double v, double k, double c, double x, bool plateTable)
{
    return laws::softPowerLaw (v, k, c, x, plateTable);
}

ValueSlope smoothStep (double v, double b)
{
    return laws::smoothStep (v, b);
}

ValueSlope softClampZero (double x)
{
    return laws::softClampZero (x);
}

DeviceStamp triodeCurrents (double vpk, double vgk)
{
    return laws::triodeCurrents (vpk, vgk);
}

DeviceStamp pentodeCurrents (double vpk, double vg1k, double vg2k, const PentodeParameters& parameters)
{
    return laws::pentodeCurrents (vpk, vg1k, vg2k, parameters);
}

ValueSlope gridDiodeCurrent (double v, const DiodeParameters& diode)
{
    return laws::gridDiodeCurrent (v, diode);
}

ValueSlope rectifierCurrent (double v, double r)
{
    return laws::rectifierCurrent (v, r);
}

} // namespace tovek
