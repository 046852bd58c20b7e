// The device laws measured: reference values, the law tables against the
// analytic law they interpolate, and every analytic slope against finite
// differences of the law itself. Newton's quadratic convergence in the circuit
// rests on those slopes being the true derivatives.

#include "DeviceLaws.h"
#include "LawTables.h"
#include "PentodeLaw.h"
#include "RectifierLaw.h"
#include "TriodeLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace tovek;

namespace
{

struct PowerLaw
{
    const char* name;
    double k, c, x;
    bool plateTable;
    double lo, hi;
    const LawTableRow* rows;
    int rowCount;
};

const PowerLaw plateLaw { "plate", 0.002242, 3.4, 1.26, true, -3.0, 6.0, plateLawTable.data(), plateLawRows };
const PowerLaw gridLaw { "grid", 0.0006177, 9.901, 1.314, false, -2.0, 3.0, gridLawTable.data(), gridLawRows };

// The soft power law and its slope in extended precision, written from the
// physics (k times the softplus-smoothed voltage to the power x), as the
// yardstick for both the tables and the analytic path.
struct Exact
{
    long double value, slope;
};

Exact exactPowerLaw (const PowerLaw& law, double v)
{
    const long double c = law.c, x = law.x, k = law.k;
    const long double z = c * static_cast<long double> (v);
    const long double s = z > 0 ? z + std::log1p (std::exp (-z)) : std::log1p (std::exp (z));
    const long double sigma = 1.0L / (1.0L + std::exp (-z));
    const long double u = s / c;
    return { k * std::pow (u, x), k * x * std::pow (u, x - 1.0L) * sigma };
}

double relativeError (double actual, long double expected)
{
    return static_cast<double> (std::fabs ((static_cast<long double> (actual) - expected) / expected));
}

// Relative accuracy that double arithmetic can give the law at v: a few
// rounding units, plus the rounding of c v magnified by the law's condition
// number, which on the exponential tail is about x |c v|.
double valueTolerance (const PowerLaw& law, double v)
{
    return 2.5e-16 * (16.0 + 2.0 * law.x * std::fabs (law.c * v));
}

struct Polynomial
{
    double value, slope;
};

Polynomial evaluateRow (const LawTableRow& c, double o)
{
    const long double lo = o;
    long double value = 0, slope = 0;
    for (int j = 5; j >= 0; --j)
        value = value * lo + c[static_cast<std::size_t> (j)];
    for (int j = 5; j >= 1; --j)
        slope = slope * lo + j * static_cast<long double> (c[static_cast<std::size_t> (j)]);
    return { static_cast<double> (value), static_cast<double> (512.0L * slope) };
}

} // namespace

// ---------------------------------------------------------------------------
// Law tables

TEST (LawTables, ReproduceTheReferenceRows)
{
    struct Reference
    {
        const PowerLaw* law;
        int row;
        LawTableRow c;
    };
    const Reference references[] = {
        { &plateLaw, 0, { 1.2572143269958005e-09, 1.0519152503956967e-11, 4.400639370972001e-14, 1.2272924468578552e-16, 2.5669531550298096e-19, 4.312844149671179e-22 } },
        { &plateLaw, 1536, { 0.00030228197682783336, 1.8244682002067238e-06, 4.16504568522254e-09, 2.429904256806141e-12, -6.322761168501477e-15, -6.743524578546428e-18 } },
        { &gridLaw, 0, { 1.5212044760876808e-16, 3.86537878622148e-18, 4.9109614721596215e-20, 4.1595830073004644e-22, 2.642201232562609e-24, 1.3600390462817582e-26 } },
        { &gridLaw, 1024, { 1.876290033308225e-05, 3.4391330655109667e-07, 2.415825539151328e-09, 4.880041100631051e-12, -2.902323068513574e-14, -1.125018591467769e-16 } },
    };
    for (const auto& ref : references)
    {
        SCOPED_TRACE (std::string (ref.law->name) + " row " + std::to_string (ref.row));
        const LawTableRow& row = ref.law->rows[ref.row];
        // The matched value, slope and curvature at the row start carry no
        // cancellation; the higher coefficients do, so they are judged by the
        // polynomial they make.
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_NEAR (row[j], ref.c[j], 3e-15 * std::fabs (ref.c[j])) << "c" << j;
        for (const double o : { 0.0, 0.125, 0.25, 0.5, 0.75, 0.875, 1.0 })
        {
            const Polynomial built = evaluateRow (row, o);
            const Polynomial expected = evaluateRow (ref.c, o);
            EXPECT_NEAR (built.value, expected.value, 3e-15 * std::fabs (expected.value)) << "o = " << o;
            EXPECT_NEAR (built.slope, expected.slope, 2e-12 * std::fabs (expected.slope)) << "o = " << o;
        }
    }
    EXPECT_NEAR (plateLawTable[plateLawRows - 1][0], 0.021425354982147263, 3e-15 * 0.021425354982147263);
    EXPECT_NEAR (gridLawTable[gridLawRows - 1][0], 0.00261422692722602, 3e-15 * 0.00261422692722602);
}

TEST (LawTables, EveryRowInterpolatesTheAnalyticLaw)
{
    // Each row matches the law at both step ends and stays on it in between;
    // a wrong row, a shifted voltage grid or a bad Hermite coefficient shows
    // up as a value or slope off the law somewhere in the row.
    for (const PowerLaw* law : { &plateLaw, &gridLaw })
    {
        double worstValue = 0.0, worstSlope = 0.0;
        int worstValueRow = -1, worstSlopeRow = -1;
        for (int i = 0; i < law->rowCount; ++i)
        {
            for (const double o : { 0.0, 0.3, 0.5, 0.7, 1.0 })
            {
                const double v = law->lo + (i + o) / 512.0;
                const Polynomial p = evaluateRow (law->rows[i], o);
                const Exact exact = exactPowerLaw (*law, v);
                // The slope carries the cancellation of the higher coefficients.
                const double ev = relativeError (p.value, exact.value) / valueTolerance (*law, v);
                const double es = relativeError (p.slope, exact.slope) / (5e-12 + valueTolerance (*law, v));
                if (ev > worstValue) { worstValue = ev; worstValueRow = i; }
                if (es > worstSlope) { worstSlope = es; worstSlopeRow = i; }
            }
        }
        EXPECT_LT (worstValue, 1.0) << law->name << " table, row " << worstValueRow;
        EXPECT_LT (worstSlope, 1.0) << law->name << " table, row " << worstSlopeRow;
    }
}

// ---------------------------------------------------------------------------
// softPowerLaw

TEST (SoftPowerLaw, ReferenceValueAtZero)
{
    const ValueSlope r = softPowerLaw (0.0, 0.002242, 3.4, 1.26, true);
    EXPECT_DOUBLE_EQ (r.value, 0.00030228197682783336);
    EXPECT_NEAR (r.slope, 0.0009341277185058426, 1e-15 * 0.0009341277185058426);
}

TEST (SoftPowerLaw, TableAndAnalyticPathAgreeAtTheTableEnds)
{
    for (const PowerLaw* law : { &plateLaw, &gridLaw })
    {
        for (const double end : { law->lo, law->hi })
        {
            SCOPED_TRACE (std::string (law->name) + " table end " + std::to_string (end));
            const double outward = end == law->lo ? -std::numeric_limits<double>::infinity()
                                                  : std::numeric_limits<double>::infinity();
            const ValueSlope table = softPowerLaw (end, law->k, law->c, law->x, law->plateTable);
            const double beyond = std::nextafter (end, outward);
            const ValueSlope analytic = softPowerLaw (beyond, law->k, law->c, law->x, law->plateTable);
            EXPECT_NEAR (analytic.value, table.value, 2.0 * valueTolerance (*law, end) * std::fabs (table.value));
            EXPECT_NEAR (analytic.slope, table.slope, 5e-12 * std::fabs (table.slope));

            // Both paths sit on the law itself on either side of the seam.
            for (const double dv : { 0.0, 1e-9, 1e-6, 1e-3 })
            {
                const double inside = end == law->lo ? end + dv : end - dv;
                const double outside = end == law->lo ? end - dv - 1e-12 : end + dv + 1e-12;
                for (const double v : { inside, outside })
                {
                    const ValueSlope r = softPowerLaw (v, law->k, law->c, law->x, law->plateTable);
                    const Exact exact = exactPowerLaw (*law, v);
                    EXPECT_LT (relativeError (r.value, exact.value), valueTolerance (*law, v)) << "v = " << v;
                    EXPECT_LT (relativeError (r.slope, exact.slope), 5e-12 + valueTolerance (*law, v)) << "v = " << v;
                }
            }
        }
    }
}

// Both ends belong to the table: the first voltage reads row 0 at o = 0 and
// the last reads the last row at o = 1. The analytic law agrees there only to
// rounding, so the two paths are told apart by their bits, in the Horner order
// the table path evaluates.
TEST (SoftPowerLaw, BothTableEndsAreReadFromTheTable)
{
    const auto horner = [] (const LawTableRow& p, double o) {
        return ValueSlope { p[0] + o * (p[1] + o * (p[2] + o * (p[3] + o * (p[4] + o * p[5])))),
                            512.0 * (p[1] + o * (2.0 * p[2] + o * (3.0 * p[3] + o * (4.0 * p[4] + o * 5.0 * p[5])))) };
    };
    const auto analytic = [] (const PowerLaw& law, double v) {
        const double z = law.c * v;
        const double e = std::exp (z >= 0.0 ? -z : z);
        const double s = z >= 0.0 ? std::log1p (e) + z : std::log1p (e);
        const double sigma = z >= 0.0 ? 1.0 / (1.0 + e) : e / (e + 1.0);
        const double base = s / law.c;
        const double p = law.k * std::pow (base, law.x - 1.0);
        return ValueSlope { p * base, p * law.x * sigma };
    };

    int distinguishableEnds = 0;
    for (const PowerLaw* law : { &plateLaw, &gridLaw })
    {
        struct End { double v; int row; double o; };
        for (const End end : { End { law->lo, 0, 0.0 }, End { law->hi, law->rowCount - 1, 1.0 } })
        {
            SCOPED_TRACE (std::string (law->name) + " table at " + std::to_string (end.v) + " V");
            const ValueSlope expected = horner (law->rows[end.row], end.o);
            const ValueSlope other = analytic (*law, end.v);
            // Only where the paths differ can this tell which one ran; at the
            // plate table's top end they happen to agree bit for bit.
            if (expected.value == other.value && expected.slope == other.slope)
            {
                EXPECT_TRUE (law->plateTable && end.v == law->hi);
                continue;
            }
            ++distinguishableEnds;

            const ValueSlope r = softPowerLaw (end.v, law->k, law->c, law->x, law->plateTable);
            EXPECT_EQ (r.value, expected.value);
            EXPECT_EQ (r.slope, expected.slope);
        }
    }
    EXPECT_GE (distinguishableEnds, 3);
}

TEST (SoftPowerLaw, AnalyticPathFollowsTheLawFarBeyondTheTables)
{
    for (const PowerLaw* law : { &plateLaw, &gridLaw })
        for (const double v : { -40.0, -12.0, -4.5, 3.5, 8.0, 25.0, 150.0 })
        {
            if (v >= law->lo && v <= law->hi)
                continue;
            const ValueSlope r = softPowerLaw (v, law->k, law->c, law->x, law->plateTable);
            const Exact exact = exactPowerLaw (*law, v);
            EXPECT_LT (relativeError (r.value, exact.value), valueTolerance (*law, v)) << law->name << " v = " << v;
            EXPECT_LT (relativeError (r.slope, exact.slope), valueTolerance (*law, v)) << law->name << " v = " << v;
        }
}

TEST (SoftPowerLaw, NotANumberTakesTheAnalyticPath)
{
    // A NaN must not be turned into a table row index.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const PowerLaw* law : { &plateLaw, &gridLaw })
    {
        const ValueSlope r = softPowerLaw (nan, law->k, law->c, law->x, law->plateTable);
        EXPECT_TRUE (std::isnan (r.value));
    }
}

// ---------------------------------------------------------------------------
// smoothStep and softClampZero

TEST (ScalarLaws, ReferenceValues)
{
    struct Case
    {
        const char* name;
        ValueSlope result;
        double value, slope;
    };
    const Case cases[] = {
        { "smoothStep(10, 20)", smoothStep (10.0, 20.0), 0.5, 0.09375 },
        { "smoothStep(20, 20)", smoothStep (20.0, 20.0), 1.0, 0.0 },
        { "smoothStep(25, 20)", smoothStep (25.0, 20.0), 1.0, 0.0 },
        { "smoothStep(0, 20)", smoothStep (0.0, 20.0), 0.0, 0.0 },
        { "smoothStep(-3, 20)", smoothStep (-3.0, 20.0), 0.0, 0.0 },
        { "softClampZero(5e-11)", softClampZero (5e-11), 3.75e-11, 1.25 },
        { "softClampZero(1e-10)", softClampZero (1e-10), 1e-10, 1.0 },
        { "softClampZero(0.3)", softClampZero (0.3), 0.3, 1.0 },
        { "softClampZero(0)", softClampZero (0.0), 0.0, 0.0 },
        { "softClampZero(-1e-12)", softClampZero (-1e-12), 0.0, 0.0 },
        { "softClampZero(-5)", softClampZero (-5.0), 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.result.value, c.value, 1e-16 * std::fabs (c.value)) << c.name;
        EXPECT_NEAR (c.result.slope, c.slope, 1e-15 * std::fabs (c.slope)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Slopes against finite differences
//
// Fourth-order central differences with a power-of-two step, so v +- h is
// exact. The voltages avoid only the few hundred microvolts around the
// current floor's 1e-10 A knee, which no finite step can resolve.

namespace
{

double finiteDifference (const std::function<double (double)>& f, double v, double h)
{
    return (8.0 * (f (v + h) - f (v - h)) - (f (v + 2.0 * h) - f (v - 2.0 * h))) / (12.0 * h);
}

double stepFor (double v)
{
    return std::ldexp (1.0, std::ilogb (std::max (1.0, std::fabs (v))) - 14);
}

struct SlopeCheck
{
    double worst = 0.0;
    std::string where;

    // The slope must match to a millionth of itself, with a floor far below
    // any conductance the network could notice.
    void compare (double analytic, double numeric, double currentScale, const std::string& label)
    {
        const double tolerance = 1e-6 * std::fabs (analytic) + 1e-9 * currentScale + 1e-19;
        const double score = std::fabs (analytic - numeric) / tolerance;
        if (score > worst)
        {
            worst = score;
            std::ostringstream s;
            s.precision (17);
            s << label << ": analytic " << analytic << ", finite difference " << numeric;
            where = s.str();
        }
    }
};

using StampLaw = std::function<DeviceStamp (const double*)>;

// Checks every derivatives[i][j] of a stamp (including the ones that must be
// zero) against the finite difference of currents[i] in terminal voltage j.
void checkStampSlopes (const StampLaw& law, int terminals, const double* voltages, SlopeCheck& check)
{
    const DeviceStamp at = law (voltages);
    double scale = 0.0;
    for (int i = 0; i < terminals; ++i)
        scale = std::max (scale, std::fabs (at.currents[i]));
    for (int j = 0; j < terminals; ++j)
    {
        const double h = stepFor (voltages[j]);
        for (int i = 0; i < terminals; ++i)
        {
            const auto current = [&] (double vj) {
                double shifted[3] = { voltages[0], voltages[1], voltages[2] };
                shifted[j] = vj;
                return law (shifted).currents[i];
            };
            std::ostringstream label;
            label << "d currents[" << i << "] / d v" << j << " at (" << voltages[0] << ", " << voltages[1];
            if (terminals == 3)
                label << ", " << voltages[2];
            label << ")";
            check.compare (at.derivatives[i][j], finiteDifference (current, voltages[j], h), scale, label.str());
        }
    }
}

} // namespace

TEST (DeviceLawSlopes, SoftPowerLawOverBothTablesAndBeyond)
{
    for (const PowerLaw* law : { &plateLaw, &gridLaw })
    {
        SlopeCheck check;
        for (double v = law->lo - 3.0; v <= law->hi + 3.0; v += 0.0371)
            for (const double w : { v, law->lo, law->hi, law->lo + 1.0 / 512.0, law->hi - 1.0 / 512.0 })
            {
                const auto f = [&] (double u) { return softPowerLaw (u, law->k, law->c, law->x, law->plateTable).value; };
                const ValueSlope r = softPowerLaw (w, law->k, law->c, law->x, law->plateTable);
                check.compare (r.slope, finiteDifference (f, w, stepFor (w)), std::fabs (r.value), "v = " + std::to_string (w));
            }
        EXPECT_LT (check.worst, 1.0) << law->name << ": " << check.where;
    }
}

TEST (DeviceLawSlopes, ScalarFades)
{
    SlopeCheck check;
    for (const double b : { 1.0, 20.0 })
        for (double v = -0.5 * b; v <= 1.5 * b; v += 0.0137 * b)
        {
            const auto f = [&] (double u) { return smoothStep (u, b).value; };
            check.compare (smoothStep (v, b).slope, finiteDifference (f, v, stepFor (v) * b / 64.0), 1.0 / b,
                           "smoothStep b = " + std::to_string (b) + " v = " + std::to_string (v));
        }
    // The clamp's knee is 1e-10 wide: probe it at its own scale.
    for (double x = -0.5e-10; x <= 2e-10; x += 0.0173e-10)
    {
        const auto f = [] (double u) { return softClampZero (u).value; };
        check.compare (softClampZero (x).slope, finiteDifference (f, x, 1e-14), 1e-10, "softClampZero x = " + std::to_string (x));
    }
    EXPECT_LT (check.worst, 1.0) << check.where;
}

TEST (DeviceLawSlopes, Triode)
{
    // Plate voltages across the 20 V fade-in and up to the supply; grid
    // voltages from deep cut-off through the grid table into grid conduction
    // and beyond it, so that vgk + vpk / 103.2 runs below, through and above
    // the plate table.
    const double plateVoltages[] = { -5.0, 0.4, 3.0, 10.0, 19.7, 20.3, 60.0, 150.0, 250.0, 330.0, 500.0 };
    const double gridVoltages[] = { -40.0, -6.0, -3.3, -2.4, -1.9, -1.5, -1.0, -0.6, -0.2, 0.0, 0.3, 0.9,
                                    1.7, 2.6, 2.999, 3.05, 4.0, 7.5 };
    const StampLaw law = [] (const double* v) { return triodeCurrents (v[0], v[1]); };
    SlopeCheck check;
    int conducting = 0;
    for (const double vpk : plateVoltages)
        for (const double vgk : gridVoltages)
        {
            const double v[3] = { vpk, vgk, 0.0 };
            checkStampSlopes (law, 2, v, check);
            conducting += triodeCurrents (vpk, vgk).currents[0] > 1e-6;
        }
    EXPECT_LT (check.worst, 1.0) << check.where;
    EXPECT_GT (conducting, 60); // the grid really exercises the plate law
}

TEST (DeviceLawSlopes, Pentode)
{
    const PentodeParameters parameters;
    const double plateVoltages[] = { -5.0, 0.2, 0.6, 1.5, 8.0, 30.0, 90.0, 250.0, 420.0 };
    const double gridVoltages[] = { -60.0, -35.0, -20.0, -10.0, -3.0, -0.5, 0.0, 0.2, 0.6, 2.0, 10.0, 40.0 };
    const double screenVoltages[] = { -2.0, 0.25, 0.75, 4.0, 60.0, 250.0, 300.0 };
    const StampLaw law = [&] (const double* v) { return pentodeCurrents (v[0], v[1], v[2], parameters); };
    SlopeCheck check;
    for (const double vpk : plateVoltages)
        for (const double vg1k : gridVoltages)
            for (const double vg2k : screenVoltages)
            {
                const double v[3] = { vpk, vg1k, vg2k };
                checkStampSlopes (law, 3, v, check);
            }
    EXPECT_LT (check.worst, 1.0) << check.where;
}

TEST (DeviceLawSlopes, GridDiodeAndRectifier)
{
    SlopeCheck check;
    for (double v = -3.0; v <= 60.0; v += v < 2.0 ? 0.0191 : 0.731)
    {
        const auto f = [] (double u) { return gridDiodeCurrent (u, pentodeGridDiode).value; };
        const ValueSlope r = gridDiodeCurrent (v, pentodeGridDiode);
        check.compare (r.slope, finiteDifference (f, v, stepFor (v) / 16.0), std::fabs (r.value) + 1e-9,
                       "grid diode v = " + std::to_string (v));
    }
    for (const double r : { rectifierSeriesResistance, 1.0, 1000.0 })
        for (double v = 0.01; v <= 700.0; v *= 1.37)
        {
            const auto f = [r] (double u) { return rectifierCurrent (u, r).value; };
            const ValueSlope i = rectifierCurrent (v, r);
            check.compare (i.slope, finiteDifference (f, v, std::min (stepFor (v), v / 8.0)), std::fabs (i.value),
                           "rectifier r = " + std::to_string (r) + " v = " + std::to_string (v));
        }
    EXPECT_LT (check.worst, 1.0) << check.where;
}

// ---------------------------------------------------------------------------
// Valve and diode laws: reference values and regions

TEST (TriodeLaw, ReferenceCurrents)
{
    const DeviceStamp a = triodeCurrents (100.0, -1.0);
    EXPECT_NEAR (a.currents[0], 0.000274276125283, 1e-11 * 0.000274276125283);
    EXPECT_NEAR (a.currents[1], 8.03179684168e-08, 1e-11 * 8.03179684168e-08);

    const DeviceStamp b = triodeCurrents (10.0, 0.5);
    EXPECT_NEAR (b.currents[0], 0.000505820681438, 1e-11 * 0.000505820681438);
    EXPECT_NEAR (b.currents[1], 0.000248987104155, 1e-11 * 0.000248987104155);
    // At half the fade-in the plate gets half of the cathode stream less the grid current.
    const double stream = softPowerLaw (0.5 + 10.0 / 103.2, 0.002242, 3.4, 1.26, true).value;
    EXPECT_NEAR (b.currents[0], 0.5 * (stream - b.currents[1]), 1e-15);
}

TEST (TriodeLaw, CutOffRegionsAndStampLayout)
{
    struct Case
    {
        double vpk, vgk;
        bool gridLeakageOnly, plateOff;
    };
    const Case cases[] = {
        { 200.0, -2.0, true, false },   // grid law off at exactly -2 V
        { 200.0, -2.5, true, false },   // grid below its law, plate still conducting
        { 0.0, 0.5, false, true },      // no plate voltage
        { -20.0, 1.0, false, true },
        { 103.2, -4.0, true, true },    // u = -3 exactly: cut off
        { 100.0, -20.0, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("vpk " + std::to_string (c.vpk) + ", vgk " + std::to_string (c.vgk));
        const DeviceStamp s = triodeCurrents (c.vpk, c.vgk);
        if (c.gridLeakageOnly)
        {
            EXPECT_EQ (s.currents[1], 8.025e-8);
            EXPECT_EQ (s.derivatives[1][1], 0.0);
        }
        if (c.plateOff)
        {
            EXPECT_EQ (s.currents[0], 0.0);
            EXPECT_EQ (s.derivatives[0][0], 0.0);
            EXPECT_EQ (s.derivatives[0][1], 0.0);
        }
        // The cathode is the reference: its row and column stay empty, and
        // the grid current does not depend on the plate.
        EXPECT_EQ (s.derivatives[1][0], 0.0);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (s.derivatives[2][i], 0.0);
            EXPECT_EQ (s.derivatives[i][2], 0.0);
        }
        EXPECT_EQ (s.currents[2], 0.0);
    }
}

TEST (PentodeLaw, ReferenceCurrents)
{
    const DeviceStamp s = pentodeCurrents (250.0, -10.0, 250.0, PentodeParameters {});
    EXPECT_NEAR (s.currents[0], 0.100294496314, 1e-11 * 0.100294496314);
    EXPECT_NEAR (s.currents[1], -1e-9, 1e-20);
    EXPECT_NEAR (s.currents[2], 0.00592946188304, 1e-11 * 0.00592946188304);
}

TEST (PentodeLaw, RegionsWithoutScreenOrPlateVoltage)
{
    const PentodeParameters parameters;
    for (const double vg1k : { -30.0, -0.5, 1.5 })
    {
        SCOPED_TRACE ("vg1k " + std::to_string (vg1k));
        const ValueSlope grid = gridDiodeCurrent (vg1k, pentodeGridDiode);

        // No screen voltage: only the control-grid diode conducts.
        for (const double vg2k : { 0.0, -50.0 })
        {
            const DeviceStamp s = pentodeCurrents (300.0, vg1k, vg2k, parameters);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                {
                    if (i != 1 || j != 1)
                    {
                        EXPECT_EQ (s.derivatives[i][j], 0.0) << i << ", " << j;
                    }
                }
            EXPECT_EQ (s.currents[0], 0.0);
            EXPECT_EQ (s.currents[2], 0.0);
            EXPECT_EQ (s.currents[1], grid.value);
            EXPECT_EQ (s.derivatives[1][1], grid.slope);
        }

        // No plate voltage: the plate row is empty and the whole stream goes
        // to the screen with the full knee, (1 + screenKnee) / kg2. Far up
        // the plate voltage the knee has vanished, leaving 1 / kg2.
        const DeviceStamp off = pentodeCurrents (0.0, vg1k, 250.0, parameters);
        const DeviceStamp below = pentodeCurrents (-40.0, vg1k, 250.0, parameters);
        const DeviceStamp far = pentodeCurrents (20000.0, vg1k, 250.0, parameters);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (off.derivatives[0][j], 0.0);
        EXPECT_EQ (off.currents[0], 0.0);
        EXPECT_GT (off.currents[2], 0.0);
        EXPECT_EQ (below.currents[2], off.currents[2]);
        EXPECT_NEAR (off.currents[2] / far.currents[2], 1.0 + parameters.screenKnee, 1e-12);
        EXPECT_EQ (off.currents[1], grid.value);
    }
}

TEST (DiodeLaws, CurrentsAndRegions)
{
    // Deep reverse: exactly the saturation current, no slope.
    const ValueSlope reverse = gridDiodeCurrent (-2.0, pentodeGridDiode);
    EXPECT_EQ (reverse.value, -1e-9);
    EXPECT_EQ (reverse.slope, 0.0);

    // Forward and reverse, the current is the Shockley current of what the
    // series resistance leaves across the junction: i = Is (e^((v - Rs i) / n Vt) - 1).
    const double nvt = 300.15 * 8.617333262145e-5;
    for (const double v : { -1.0, -0.1, 0.0, 0.05, 0.3, 0.7, 2.0, 15.0, 80.0 })
    {
        const double i = gridDiodeCurrent (v, pentodeGridDiode).value;
        const double shockley = 1e-9 * std::expm1 ((v - 1001.0 * i) / nvt);
        EXPECT_NEAR (i, shockley, 1e-11 * std::fabs (shockley) + 1e-30) << "v = " << v;
    }

    for (const double v : { 0.0, -1e-300, -3.0, -400.0 })
    {
        const ValueSlope r = rectifierCurrent (v, rectifierSeriesResistance);
        EXPECT_EQ (r.value, 0.0) << v;
        EXPECT_EQ (r.slope, 0.0) << v;
    }
    // Forward, the current and the diode's own voltage share the supply:
    // v = r i + (i / a)^(1 / n).
    for (const double v : { 1e-3, 0.5, 3.0, 40.0, 350.0, 1500.0 })
    {
        const double i = rectifierCurrent (v, rectifierSeriesResistance).value;
        const double vd = std::pow (i / 0.0007406072377555973, 1.0 / 1.4066536615021115);
        EXPECT_NEAR (rectifierSeriesResistance * i + vd, v, 1e-10 * std::max (1.0, v)) << "v = " << v;
    }
}
