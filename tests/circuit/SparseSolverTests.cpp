// The sparse solve: the generic path against an independent dense solve, the
// unrolled solver against the generic path bit for bit, and the dense
// fallback's pivoting and refusals.

#include "AllocationCounter.h"
#include "CircuitModelTestAccess.h"
#include "NetlistCopy.h"
#include "SparseStructure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double untouched = -12345.678; // solution entries a solve did not write

class SparseSolve : public ::testing::Test
{
protected:
    SparseSolve() : model (std::make_unique<CircuitModel>()), access (*model) { access.buildStructure(); }

    int nonZeros() { return access.nonZeroCount(); }
    int32_t positionAt (int row, int column) { return access.positionMap()[row][column]; }
    double& entry (int row, int column) { return access.workValues()[positionAt (row, column)]; }

    // A diagonally dominant system in the stored pattern (step coordinates).
    void fillWellConditioned (std::mt19937& random)
    {
        std::uniform_real_distribution<double> value (-1.0, 1.0);
        for (int n = 0; n < nonZeros(); ++n)
            access.workValues()[n] = value (random);
        for (int i = 0; i < unknownCount; ++i)
        {
            double rowSum = 0.0;
            for (int j = 0; j < unknownCount; ++j)
                if (j != i && positionAt (i, j) >= 0)
                    rowSum += std::fabs (entry (i, j));
            entry (i, i) = (value (random) < 0.0 ? -1.0 : 1.0) * (rowSum + 0.5 + std::fabs (value (random)));
        }
        for (auto& r : access.residual())
            r = value (random) * 10.0;
        for (auto& s : access.solution())
            s = untouched;
    }

    // Values spread over 24 decades, no dominance: rounding differs at every
    // step, and some systems refuse pivots or end in a non-finite result.
    void fillWide (std::mt19937& random)
    {
        std::uniform_real_distribution<double> exponent (-12.0, 12.0);
        std::uniform_real_distribution<double> value (-1.0, 1.0);
        for (int n = 0; n < nonZeros(); ++n)
            access.workValues()[n] = value (random) * std::pow (10.0, exponent (random));
        for (auto& r : access.residual())
            r = value (random) * std::pow (10.0, exponent (random));
        for (auto& s : access.solution())
            s = untouched;
    }

    // With nothing left of the diagonal in row k, no earlier step changes that
    // row, so step k meets exactly this pivot.
    void plantPivot (int k, double pivot)
    {
        for (int j = 0; j < k; ++j)
            if (positionAt (k, j) >= 0)
                entry (k, j) = 0.0;
        entry (k, k) = pivot;
    }

    std::vector<std::vector<long double>> denseMatrix()
    {
        std::vector<std::vector<long double>> a (unknownCount, std::vector<long double> (unknownCount, 0.0L));
        for (int i = 0; i < unknownCount; ++i)
            for (int j = 0; j < unknownCount; ++j)
                if (positionAt (i, j) >= 0)
                    a[i][j] = entry (i, j);
        return a;
    }

    std::unique_ptr<CircuitModel> model;
    CircuitModelTestAccess access;
};

// Gaussian elimination with partial pivoting in long double over the full
// matrix: shares nothing with the code under test.
std::vector<long double> solveDense (std::vector<std::vector<long double>> a, std::vector<long double> b)
{
    const int n = static_cast<int> (b.size());
    for (int k = 0; k < n; ++k)
    {
        int q = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs (a[i][k]) > std::fabs (a[q][k]))
                q = i;
        std::swap (a[k], a[q]);
        std::swap (b[k], b[q]);
        for (int i = k + 1; i < n; ++i)
        {
            const long double f = a[i][k] / a[k][k];
            for (int j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<long double> x (n);
    for (int i = n - 1; i >= 0; --i)
    {
        long double e = b[i];
        for (int j = i + 1; j < n; ++j)
            e -= a[i][j] * x[j];
        x[i] = e / a[i][i];
    }
    return x;
}

struct SolveResult
{
    bool result;
    std::vector<double> workValues, residual, solution;
};

SolveResult solveWith (const CircuitModel& input, bool generated)
{
    auto model = std::make_unique<CircuitModel> (input);
    CircuitModelTestAccess access (*model);
    SolveResult r;
    if (generated)
        r.result = access.solveGeneratedLU();
    else
    {
        access.useGeneratedSolver() = false;
        r.result = access.solveLinear();
    }
    r.workValues.assign (access.workValues(), access.workValues() + matrixCapacity);
    r.residual.assign (access.residual(), access.residual() + unknownCount);
    r.solution.assign (access.solution(), access.solution() + unknownCount);
    return r;
}

bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
}

TEST_F (SparseSolve, GenericPathMatchesAnIndependentDenseSolve)
{
    std::mt19937 random (7);
    for (int trial = 0; trial < 100; ++trial)
    {
        fillWellConditioned (random);
        const auto a = denseMatrix();
        const std::vector<long double> b (access.residual(), access.residual() + unknownCount);
        const auto expected = solveDense (a, b);

        access.useGeneratedSolver() = false;
        ASSERT_TRUE (access.solveLinear()) << trial;
        for (int i = 0; i < unknownCount; ++i)
            EXPECT_NEAR (access.solution()[i], static_cast<double> (expected[i]), 1e-12 * (1.0 + std::fabs ((double) expected[i])))
                << "trial " << trial << ", step " << i;
    }
}

// Refused pivots at the first step (the whole matrix solved densely), at the
// last (a 1 x 1 block) and between: the fallback continues from the state the
// sparse steps left and still solves the original system.
TEST_F (SparseSolve, RefusedPivotsAreCompletedByTheDenseFallback)
{
    std::mt19937 random (11);
    for (const int k : { 0, 1, 13, 40, 75, 81, 86, 87 })
        for (const double pivot : { 0.0, 9.999999999999999e-09, -3e-12 })
        {
            if (k == unknownCount - 1 && pivot == 0.0)
                continue; // the last row would be all zero: singular, not refused
            fillWellConditioned (random);
            plantPivot (k, pivot);
            const auto a = denseMatrix();
            const std::vector<long double> b (access.residual(), access.residual() + unknownCount);
            const auto expected = solveDense (a, b);

            access.useGeneratedSolver() = false;
            ASSERT_TRUE (access.solveLinear()) << "step " << k << ", pivot " << pivot;

            // Backward error of the computed step against the original system.
            double worst = 0.0;
            for (int i = 0; i < unknownCount; ++i)
            {
                long double r = -b[i], scale = std::fabs (b[i]);
                for (int j = 0; j < unknownCount; ++j)
                {
                    r += a[i][j] * access.solution()[j];
                    scale += std::fabs (a[i][j] * access.solution()[j]);
                }
                worst = std::max (worst, static_cast<double> (std::fabs (r) / scale));
            }
            EXPECT_LT (worst, 1e-12) << "step " << k << ", pivot " << pivot;
            for (int i = 0; i < unknownCount; ++i)
                EXPECT_NEAR (access.solution()[i], (double) expected[i], 1e-8 * (1.0 + std::fabs ((double) expected[i])));
        }
}

// The sparse pivot test at step 0, where a refusal leaves workValues as they
// came (the fallback writes only the solution) and an accepted pivot does not.
TEST_F (SparseSolve, SparsePivotThreshold)
{
    struct Case
    {
        double pivot;
        bool sparseElimination;
        bool result;
    };
    const Case cases[] {
        { 1e-8, true, true },
        { -1e-8, true, true },
        { 9.999999999999999e-09, false, true },
        { 0.0, false, true },
        { nan, false, false }, // never replaced in the dense pivot search, then refused
        { inf, false, false },
        { -inf, false, false },
    };

    std::mt19937 random (3);
    for (const auto& c : cases)
    {
        fillWellConditioned (random);
        plantPivot (0, c.pivot);
        const std::vector<double> before (access.workValues(), access.workValues() + matrixCapacity);

        access.useGeneratedSolver() = false;
        EXPECT_EQ (access.solveLinear(), c.result) << c.pivot;
        const std::vector<double> after (access.workValues(), access.workValues() + matrixCapacity);
        EXPECT_EQ (! sameBits (before, after), c.sparseElimination) << c.pivot;
        if (! c.result)
            for (int i = 0; i < unknownCount; ++i)
                EXPECT_EQ (access.solution()[i], untouched) << c.pivot; // refused before any row was solved
    }
}

TEST_F (SparseSolve, MultipliersZeroNaNAndInfiniteResiduals)
{
    std::mt19937 random (5);
    const auto& first = access.eliminationOps().front(); // step 0 eliminates row 57

    // An exact zero multiplier leaves its row alone: the infinite residual of
    // row 0 does not reach row 57 (0 times infinity would be NaN).
    fillWellConditioned (random);
    access.workValues()[first.multiplierPosition] = 0.0;
    access.residual()[0] = inf;
    access.useGeneratedSolver() = false;
    EXPECT_FALSE (access.solveLinear());
    EXPECT_TRUE (std::isfinite (access.solution()[first.row]));
    EXPECT_TRUE (std::isinf (access.solution()[0]));

    // A NaN multiplier is applied and spreads: into its row's updates (here the
    // diagonal of row 57, whose pivot is then refused, and the fallback cannot
    // pivot a NaN diagonal away) and its residual.
    fillWellConditioned (random);
    access.workValues()[first.multiplierPosition] = nan;
    EXPECT_FALSE (access.solveLinear());
    EXPECT_TRUE (std::isnan (access.workValues()[access.updateOps()[first.updateBegin].destination]));
    EXPECT_TRUE (std::isnan (access.residual()[first.row]));
    EXPECT_EQ (access.solution()[87], untouched);

    // An infinite residual entry: the solution is written from the last row
    // down to the first row whose result is not finite, and no further.
    for (const int row : { 87, 60, 30, 0 })
    {
        fillWellConditioned (random);
        access.residual()[row] = -inf;
        EXPECT_FALSE (access.solveLinear()) << row;
        int firstBad = unknownCount - 1;
        while (firstBad >= 0 && std::isfinite (access.solution()[firstBad]))
            --firstBad;
        ASSERT_GE (firstBad, 0) << row;
        EXPECT_GE (firstBad, row);
        for (int i = 0; i < firstBad; ++i)
            EXPECT_EQ (access.solution()[i], untouched) << row;
        for (int i = firstBad + 1; i < unknownCount; ++i)
            EXPECT_NE (access.solution()[i], untouched) << row;
    }
}

// The unrolled solver performs the generic path's operations in the same
// order: the result, the solution, and the state it leaves in workValues and
// residual agree bit for bit, whether the solve succeeds, hands over to the
// dense fallback at some step or ends in false.
TEST_F (SparseSolve, GeneratedSolverIsBitIdenticalToTheGenericPath)
{
    ASSERT_TRUE (access.useGeneratedSolver());

    struct Case
    {
        std::string name;
        std::function<void (std::mt19937&)> prepare;
    };
    std::vector<Case> cases;
    cases.push_back ({ "well conditioned", [this] (std::mt19937& r) { fillWellConditioned (r); } });
    cases.push_back ({ "wide magnitudes", [this] (std::mt19937& r) { fillWide (r); } });
    for (const int k : { 0, 1, 12, 13, 30, 59, 76, 85, 86, 87 })
    {
        cases.push_back ({ "tiny pivot at " + std::to_string (k), [this, k] (std::mt19937& r) { fillWellConditioned (r); plantPivot (k, 2e-9); } });
        cases.push_back ({ "pivot 1e-8 at " + std::to_string (k), [this, k] (std::mt19937& r) { fillWellConditioned (r); plantPivot (k, 1e-8); } });
        cases.push_back ({ "NaN pivot at " + std::to_string (k), [this, k] (std::mt19937& r) { fillWellConditioned (r); plantPivot (k, nan); } });
        cases.push_back ({ "singular block at " + std::to_string (k), [this, k] (std::mt19937& r) {
                              fillWellConditioned (r);
                              for (int i = 0; i < unknownCount; ++i)
                                  if (positionAt (i, k) >= 0)
                                      entry (i, k) = 0.0;
                          } });
        cases.push_back ({ "infinite residual at " + std::to_string (k), [this, k] (std::mt19937& r) { fillWellConditioned (r); access.residual()[k] = inf; } });
    }
    cases.push_back ({ "zero multipliers", [this] (std::mt19937& r) {
                          fillWellConditioned (r);
                          for (std::size_t n = 0; n < access.eliminationOps().size(); n += 3)
                              access.workValues()[access.eliminationOps()[n].multiplierPosition] = 0.0;
                      } });

    std::mt19937 random (2024);
    int refusedOrFailed = 0;
    for (const auto& c : cases)
        for (int trial = 0; trial < 20; ++trial)
        {
            c.prepare (random);
            const auto generic = solveWith (*model, false);
            const auto generated = solveWith (*model, true);
            EXPECT_EQ (generic.result, generated.result) << c.name << ", trial " << trial;
            EXPECT_TRUE (sameBits (generic.solution, generated.solution)) << c.name << ", trial " << trial;
            EXPECT_TRUE (sameBits (generic.workValues, generated.workValues)) << c.name << ", trial " << trial;
            EXPECT_TRUE (sameBits (generic.residual, generated.residual)) << c.name << ", trial " << trial;
            refusedOrFailed += generic.result ? 0 : 1;
        }
    EXPECT_GT (refusedOrFailed, 200); // the failing paths were really taken
}

// A rewired netlist has its own structure; the model then solves it on the
// generic path, still correctly.
TEST_F (SparseSolve, RewiredNetlistSolvesOnTheGenericPath)
{
    NetlistCopy rewired;
    rewired.resistors[53].nodeB = 16;
    rewired.triodes[8].grid = 66;
    auto s = std::make_unique<SparseStructure>();
    buildSparseStructure (rewired.view(), s->targets());
    ASSERT_FALSE (matchesGeneratedStructure (rewired.view(), s->nonZeroCount, s->eliminationOrder, s->positionMap));

    std::memcpy (access.positionMap(), s->positionMap, sizeof (s->positionMap));
    std::memcpy (access.permutation(), s->permutation, sizeof (s->permutation));
    std::memcpy (access.eliminationOrder(), s->eliminationOrder, sizeof (s->eliminationOrder));
    std::memcpy (access.diagonalPositions(), s->diagonalPositions, sizeof (s->diagonalPositions));
    std::memcpy (access.eliminationRanges(), s->eliminationRanges, sizeof (s->eliminationRanges));
    std::memcpy (access.substitutionRanges(), s->substitutionRanges, sizeof (s->substitutionRanges));
    access.eliminationOps() = s->eliminationOps;
    access.updateOps() = s->updateOps;
    access.substitutionOps() = s->substitutionOps;
    access.nonZeroCount() = s->nonZeroCount;
    access.useGeneratedSolver() = false;
    ASSERT_NE (s->nonZeroCount, 464);

    std::mt19937 random (13);
    for (int trial = 0; trial < 10; ++trial)
    {
        fillWellConditioned (random);
        const auto expected = solveDense (denseMatrix(), std::vector<long double> (access.residual(), access.residual() + unknownCount));
        ASSERT_TRUE (access.solveLinear());
        for (int i = 0; i < unknownCount; ++i)
            EXPECT_NEAR (access.solution()[i], (double) expected[i], 1e-12 * (1.0 + std::fabs ((double) expected[i])));
    }
}

// The dense fallback on the last two steps, a 2 x 2 block [[a, b], [c, d]]
// with right-hand side (e, f); rows 0..85 are a well-conditioned system.
class DenseFallback : public SparseSolve
{
protected:
    void setBlock (double a, double b, double c, double d, double e, double f)
    {
        std::mt19937 random (17);
        fillWellConditioned (random);
        entry (86, 86) = a;
        entry (86, 87) = b;
        entry (87, 86) = c;
        entry (87, 87) = d;
        access.residual()[86] = e;
        access.residual()[87] = f;
    }
};

// Of two rows of equal magnitude the upper one is the pivot row. The block is
// chosen so that the two choices round differently.
TEST_F (DenseFallback, UpperRowWinsAPivotTie)
{
    const double b = 3.0, d = 1e-17, e = 1.0, f = 1e-20;
    setBlock (1.0, b, -1.0, d, e, f);
    ASSERT_TRUE (access.solveDenseFallback (86));

    // Upper row kept: multiplier -1 eliminates the lower row.
    const double x87 = (f - (-1.0) * e) / (d - (-1.0) * b);
    const double x86 = (e - b * x87) / 1.0;
    EXPECT_EQ (access.solution()[87], x87);
    EXPECT_EQ (access.solution()[86], x86);

    // Had the rows been exchanged, row 86 would have come out differently.
    const double swapped86 = (f - d * x87) / -1.0;
    EXPECT_NE (x86, swapped86);
}

TEST_F (DenseFallback, LargestMagnitudeIsThePivotRow)
{
    setBlock (1e-3, 1.0, 2.0, 1.0, 1.0, 3.0);
    ASSERT_TRUE (access.solveDenseFallback (86));
    // Exact solution of [[1e-3, 1], [2, 1]] x = (1, 3), to rounding.
    const double x86 = 2.0 / (2.0 - 1e-3);
    EXPECT_NEAR (access.solution()[86], x86, 1e-15);
    EXPECT_NEAR (access.solution()[87], 3.0 - 2.0 * x86, 1e-15);
}

TEST_F (DenseFallback, RefusesBelow1e25)
{
    struct Case
    {
        double pivot;
        bool result;
    };
    for (const Case c : { Case { 1e-25, true }, Case { -1e-25, true }, Case { 9.9e-26, false }, Case { 0.0, false } })
    {
        setBlock (1.0, 0.0, 0.0, c.pivot, 1.0, 1.0);
        EXPECT_EQ (access.solveDenseFallback (86), c.result) << c.pivot;
        if (! c.result)
            EXPECT_EQ (access.solution()[87], untouched); // refused before solving any row
    }

    // A whole column below 1e-25 in magnitude cannot be pivoted away.
    setBlock (1e-26, 1.0, -5e-26, 1.0, 1.0, 1.0);
    EXPECT_FALSE (access.solveDenseFallback (86));
    EXPECT_EQ (access.solution()[86], untouched);
}

TEST_F (DenseFallback, NonFiniteEntries)
{
    // A NaN or infinite diagonal is never replaced as pivot row, and refused.
    for (const double diagonal : { nan, inf, -inf })
    {
        setBlock (diagonal, 1.0, 1e6, 1.0, 1.0, 1.0);
        EXPECT_FALSE (access.solveDenseFallback (86)) << diagonal;
        EXPECT_EQ (access.solution()[87], untouched) << diagonal;
    }

    // A NaN below the diagonal is never chosen; as a multiplier it turns its
    // row into NaN, whose own pivot is then refused before any row is solved.
    setBlock (0.5, 1.0, nan, 1.0, 1.0, 1.0);
    EXPECT_FALSE (access.solveDenseFallback (86));
    EXPECT_EQ (access.solution()[87], untouched);
    EXPECT_EQ (access.solution()[86], untouched);

    // An exactly zero multiplier leaves its row alone: 0 times the infinite
    // entry of the pivot row would have made the lower row NaN.
    setBlock (1.0, inf, 0.0, 2.0, 1.0, 4.0);
    EXPECT_FALSE (access.solveDenseFallback (86)); // row 86 itself is -infinity
    EXPECT_EQ (access.solution()[87], 2.0);
    EXPECT_TRUE (std::isinf (access.solution()[86]));
}

// Everything a Newton iteration runs, the dense fallback over the whole matrix
// included, and a rebuild of the structure (which refills reserved lists).
TEST (SolverRealTime, SolvesEvaluationsAndRebuildsAllocateNothing)
{
    auto model = std::make_unique<CircuitModel>();
    CircuitModelTestAccess access (*model);
    model->setControls (defaultControls, true);
    model->setSampleRate (192000.0);

    testing::ScopedHeapCounter heapCalls;
    access.buildLinearMatrix();
    access.evaluateCircuit();
    const bool generated = access.solveLinear();
    access.evaluateCircuit();
    access.useGeneratedSolver() = false;
    const bool generic = access.solveLinear();
    access.evaluateCircuit();
    const bool dense = access.solveDenseFallback (0);
    access.buildStructure();
    heapCalls.stop();

    EXPECT_EQ (heapCalls.allocations(), 0);
    EXPECT_EQ (heapCalls.frees(), 0);
    EXPECT_TRUE (generated && generic && dense);
}

} // namespace
} // namespace tovek
