// The solve split into its linear part, prepared once per rebuild of the
// linear matrix, and the rest: on every system the circuit assembles it gives
// the unrolled solve's results to the bit, and a linear pivot that the solve
// would refuse leaves the whole solve to the unsplit path.

#include "CircuitDriver.h"
#include "CircuitModelTestAccess.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Solves the system the circuit assembles at its present state, both ways.
void expectBothSolvesAgree (CircuitModelTestAccess& access, const char* where)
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

} // namespace
} // namespace tovek
