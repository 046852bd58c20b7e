// The line search's acceptance test, probed exactly at its bound: a trial is
// taken when its weighted norm E is at most (1 - 0.0001 N) E0, where N is the
// trial's step scale and E weighs each row by the unknown it belongs to (1 for
// the primary and speaker currents, 0.001 for the node rows and the core).
// On almost every sample the bound decides nothing, since a trial either lowers
// the norm by far more than the bound asks or raises it; so here E0 is set a
// hair either side of the bound for one trial.

#include "CircuitDriver.h"
#include "CircuitModelTestAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace tovek
{
namespace
{

double weightedNorm (CircuitModelTestAccess& access)
{
    double sum = 0.0;
    for (int k = 0; k < unknownCount; ++k)
    {
        const int u = access.eliminationOrder()[k];
        const double weight = (u == 84 || u == 85 || u == 87) ? 1.0 : 0.001;
        sum += (access.residual()[k] / weight) * (access.residual()[k] / weight);
    }
    return sum;
}

} // namespace

TEST (LineSearch, TakesATrialExactlyUpToTheSufficientDecreaseBound)
{
    CircuitDriver driver;
    CircuitModelTestAccess access (driver.model());
    driver.run (sineWave (2.0, 440.0, driver.modelRate(), 300));

    // A Newton step from a state whose transformer currents and core voltage
    // were knocked off balance, so that after the trial the branch rows, the
    // core's row and the nodes on the primary all keep residuals that weigh.
    access.unknowns()[84] += 0.01;
    access.unknowns()[85] -= 0.02;
    access.unknowns()[86] += 30.0;
    access.unknowns()[87] += 0.5;
    access.evaluateCircuit();
    ASSERT_TRUE (access.solveLinear());
    double start[unknownCount];
    std::memcpy (start, access.unknowns(), sizeof start);

    for (const double stepScale : { 1.0, 0.3 })
    {
        SCOPED_TRACE ("step scale " + std::to_string (stepScale));

        // Any finite norm passes against an infinite E0: the first trial.
        CircuitModelTestAccess::SampleReport report {};
        std::memcpy (access.unknowns(), start, sizeof start);
        ASSERT_TRUE (access.searchAlongStep (stepScale, std::numeric_limits<double>::infinity(), report));
        ASSERT_EQ (report.circuitEvaluations, 1);
        const double trialNorm = weightedNorm (access);
        const double bound = 1.0 - 0.0001 * stepScale;

        for (const double side : { 1.0 + 1e-9, 1.0 - 1e-9 })
        {
            report = {};
            std::memcpy (access.unknowns(), start, sizeof start);
            access.searchAlongStep (stepScale, trialNorm / bound * side, report);
            if (side > 1.0)
                EXPECT_EQ (report.circuitEvaluations, 1) << "a trial just inside the bound is taken";
            else
                EXPECT_GT (report.circuitEvaluations, 1) << "a trial just outside the bound is not";
        }
    }
}

} // namespace tovek
