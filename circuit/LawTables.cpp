#include "LawTables.h"

#include "DeviceLaws.h"
#include "TriodeLaw.h"

#include <cmath>

namespace tovek
{
namespace
{

// The analytic law f(v) = k (softplus(c v) / c)^x with its first two
// derivatives, the values the Hermite rows are matched to at each step end.
struct LawDerivatives
{
    double value;
    double first;
    double second;
};

LawDerivatives softPowerDerivatives (double v, double k, double c, double x)
{
    const Softplus softplusOfZ = softplus (c * v);
    const double s = softplusOfZ.value, sigma = softplusOfZ.logistic;
    const double u = s / c;
    const double uPowXm1 = std::pow (u, x - 1.0);
    const double uPowXm2 = std::pow (u, x - 2.0);
    return { k * std::pow (u, x),
             k * x * uPowXm1 * sigma,
             k * x * ((x - 1.0) * uPowXm2 * sigma * sigma + uPowXm1 * c * sigma * (1.0 - sigma)) };
}

// Quintic Hermite rows over steps of 1/512 V: each row matches f, f' and f''
// at both ends of its step, so the interpolant and its slope are continuous
// across rows and the Newton Jacobian sees no jumps.
template <std::size_t Rows>
void fillLawTable (std::array<LawTableRow, Rows>& table, double firstVoltage, double k, double c, double x)
{
    const double h = 1.0 / lawTableStepsPerVolt;
    LawDerivatives start = softPowerDerivatives (firstVoltage, k, c, x);
    for (std::size_t i = 0; i < Rows; ++i)
    {
        const double vEnd = firstVoltage + static_cast<double> (i + 1) / lawTableStepsPerVolt;
        const LawDerivatives end = softPowerDerivatives (vEnd, k, c, x);

        const double c0 = start.value;
        const double c1 = h * start.first;
        const double c2 = h * h * start.second / 2.0;
        const double a = end.value - c0 - c1 - c2;
        const double b = h * end.first - c1 - 2.0 * c2;
        const double cc = h * h * end.second - 2.0 * c2;

        table[i] = { c0, c1, c2,
                     10.0 * a - 4.0 * b + cc / 2.0,
                     -15.0 * a + 7.0 * b - cc,
                     6.0 * a - 3.0 * b + cc / 2.0 };
        start = end;
    }
}

// Zero-initialised storage, so the references below are bound before any
// dynamic initialisation runs; the rows are filled once while the library's
// static objects are initialised, long before any audio thread evaluates them.
std::array<LawTableRow, plateLawRows> plateStorage {};
std::array<LawTableRow, gridLawRows> gridStorage {};

bool buildLawTables()
{
    fillLawTable (plateStorage, plateLawFirstVoltage, plateK, plateC, plateX);
    fillLawTable (gridStorage, gridLawFirstVoltage, gridK, gridC, gridX);
    return true;
}

[[maybe_unused]] const bool lawTablesBuilt = buildLawTables();

} // namespace

const std::array<LawTableRow, plateLawRows>& plateLawTable = plateStorage;
const std::array<LawTableRow, gridLawRows>& gridLawTable = gridStorage;

} // namespace tovek
