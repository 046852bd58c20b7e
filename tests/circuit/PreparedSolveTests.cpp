// The solve split into its linear part, prepared once per rebuild of the
// linear matrix, and the rest: on every system the circuit assembles it gives
// the unrolled solve's results to the bit, a linear pivot that the solve
// would refuse leaves the whole solve to the unsplit path, and a refused
// pivot of the rest is met as the whole solve meets it.

#include "CircuitDriver.h"
#include "CircuitModelTestAccess.h"
#include "SparseStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

struct SolveResult
{
    bool solved;
    std::vector<double> solution;
};

bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (double) * a.size()) == 0;
}

// Solves the system the circuit assembles at its present state, both ways;
// tells whether the whole solve succeeded.
bool expectBothSolvesAgree (CircuitModelTestAccess& access, const std::string& where)
{
    const auto solve = [&access] (bool prepared) {
        access.evaluateCircuit();
        for (auto& s : access.solution())
            s = 0.0;
        const bool solved = prepared ? access.solveGeneratedPrepared() : access.solveGeneratedLU();
        return SolveResult { solved, std::vector<double> (access.solution(), access.solution() + unknownCount) };
    };
    const SolveResult whole = solve (false);
    const SolveResult split = solve (true);
    EXPECT_EQ (split.solved, whole.solved) << where;
    EXPECT_TRUE (sameBits (split.solution, whole.solution)) << where;
    return whole.solved;
}

TEST (PreparedSolve, AgreesToTheBitWithTheWholeSolveAlongALoudRun)
{
    CircuitDriver driver;
    CircuitModelTestAccess access (driver.model());
    ASSERT_TRUE (access.useGeneratedSolver());
    ASSERT_TRUE (access.preparedFactors().usable);

    // Quiet, loud (where the dense fallback takes over at the last steps) and
    // while the controls glide (a rebuild, and a new preparation, per sample).
    const auto loud = sineWave (5.0, 1000.0, driver.modelRate(), driver.samplesFor (0.01));
    expectBothSolvesAgree (access, "at rest");
    for (std::size_t n = 0; n < loud.size(); n += 97)
    {
        for (std::size_t m = n; m < n + 97 && m < loud.size(); ++m)
            driver.step (loud[m], loud[m]);
        expectBothSolvesAgree (access, "loud");
    }
    CircuitControls moved = defaultControls;
    moved[control::ch1Volume] = 1.0;
    moved[control::brilliance] = 1.0;
    driver.setControls (moved);
    for (int n = 0; n < 20; ++n)
    {
        driver.step (1.0, 1.0);
        expectBothSolvesAgree (access, "gliding");
    }
}

TEST (PreparedSolve, ALinearPivotTheSolveWouldRefuseLeavesTheWholeSolveInCharge)
{
    CircuitDriver driver;
    CircuitModelTestAccess access (driver.model());
    const int32_t firstPivot = access.diagonalPositions()[0]; // a resistor node's: linear
    const double kept = access.linearValues()[firstPivot];

    access.linearValues()[firstPivot] = 0.0;
    access.prepareGeneratedFactors();
    EXPECT_FALSE (access.preparedFactors().usable);

    access.linearValues()[firstPivot] = kept;
    access.prepareGeneratedFactors();
    EXPECT_TRUE (access.preparedFactors().usable);
}

// The pivot of step k as the elimination meets it in the matrix held in
// workValues: the operations of the sparse solve up to step k, on a copy.
double pivotMetAt (CircuitModelTestAccess& access, int32_t k)
{
    std::vector<double> w (access.workValues(), access.workValues() + matrixCapacity);
    for (int32_t step = 0; step < k; ++step)
    {
        const double pivot = w[static_cast<std::size_t> (access.diagonalPositions()[step])];
        for (int32_t n = access.eliminationRanges()[step]; n < access.eliminationRanges()[step + 1]; ++n)
        {
            const auto& op = access.eliminationOps()[static_cast<std::size_t> (n)];
            const double multiplier = w[static_cast<std::size_t> (op.multiplierPosition)] / pivot;
            if (multiplier == 0.0)
                continue;
            for (int32_t u = op.updateBegin; u < op.updateEnd; ++u)
            {
                const auto& update = access.updateOps()[static_cast<std::size_t> (u)];
                w[static_cast<std::size_t> (update.destination)] -= multiplier * w[static_cast<std::size_t> (update.source)];
            }
        }
    }
    return w[static_cast<std::size_t> (access.diagonalPositions()[k])];
}

// A pivot refused at every step in turn, planted in the linear part so that
// each assembly of the circuit meets it again: nearly cancelled (the dense
// fallback then solves the rest) or not a number (nothing can). A linear
// pivot is refused by the preparation, which the Newton step then bypasses;
// any other is refused inside the prepared solve, which must give the whole
// solve's result to the bit, including its refusal.
TEST (PreparedSolve, ARefusedPivotAtAnyStepGivesTheWholeSolvesResult)
{
    CircuitDriver driver;
    CircuitModelTestAccess access (driver.model());
    for (int n = 0; n < 50; ++n)
        driver.step (0.3, 0.3);
    ASSERT_TRUE (access.preparedFactors().usable);
    const std::vector<double> linear (access.linearValues(), access.linearValues() + matrixCapacity);

    int refusedByPreparation = 0, refusedInSolve = 0, solvedDensely = 0;
    for (int32_t k = 0; k < unknownCount; ++k)
        for (const bool cancelled : { true, false })
        {
            const auto diagonal = static_cast<std::size_t> (access.diagonalPositions()[k]);
            std::copy (linear.begin(), linear.end(), access.linearValues());
            if (cancelled)
            {
                // Take off the pivot the elimination meets, until what is left
                // of it is below the refusal threshold.
                for (int attempt = 0; attempt < 4; ++attempt)
                {
                    access.evaluateCircuit();
                    const double pivot = pivotMetAt (access, k);
                    if (std::fabs (pivot) < sparsePivotThreshold)
                        break;
                    access.linearValues()[diagonal] -= pivot;
                }
            }
            else
                access.linearValues()[diagonal] = std::numeric_limits<double>::quiet_NaN();
            access.evaluateCircuit();
            ASSERT_FALSE (std::fabs (pivotMetAt (access, k)) >= sparsePivotThreshold) << "step " << k << ": not refused";
            access.prepareGeneratedFactors();
            if (! access.preparedFactors().usable)
            {
                ++refusedByPreparation;
                continue;
            }

            const bool solved = expectBothSolvesAgree (access, "step " + std::to_string (k) + (cancelled ? ", cancelled" : ", NaN"));
            // A NaN pivot is refused; a small one is pivoted around densely,
            // except in the last row, where it is all the block there is.
            if (! cancelled || k < unknownCount - 1)
                EXPECT_EQ (solved, cancelled) << "step " << k;
            ++refusedInSolve;
            solvedDensely += solved ? 1 : 0;
        }

    EXPECT_GT (refusedByPreparation, 0);
    EXPECT_GT (refusedInSolve, 0);
    EXPECT_GT (solvedDensely, 0);
    std::printf ("refused by the preparation %d, in the prepared solve %d (%d then solved densely)\n", refusedByPreparation,
                 refusedInSolve, solvedDensely);

    std::copy (linear.begin(), linear.end(), access.linearValues());
    access.prepareGeneratedFactors();
    EXPECT_TRUE (access.preparedFactors().usable);
}

} // namespace
} // namespace tovek
