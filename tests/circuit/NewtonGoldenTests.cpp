// The damped Newton step pinned on hard samples: the scenario of
// NewtonScenario.cpp against the run stored in newton-golden.txt. Steps and
// evaluations per sample must match exactly, so a changed line-search weight,
// step or predictor limit, line-search start or decrease test shows on the
// samples where it decides. The voltages may differ by 1e-10 V: glibc picks
// its FMA or SSE2 pow, log1p, exp and sin at run time, which moves the output
// by up to a few 1e-11 V between processor classes.
//
// The stored run was made from a build whose Newton step an independent
// re-implementation matched bit for bit. Remake it only on purpose, with
//
//     build/tests/circuit/newton_golden_writer tests/circuit/newton-golden.txt

#include "NewtonScenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

std::vector<ScenarioSample> readGoldenRun()
{
    std::vector<ScenarioSample> samples;
    std::ifstream in (TOVEK_NEWTON_GOLDEN);
    EXPECT_TRUE (in.good()) << "cannot read " << TOVEK_NEWTON_GOLDEN;
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        ScenarioSample s {};
        std::string voltage;
        fields >> s.newtonSteps >> s.circuitEvaluations >> s.convergedPass >> voltage;
        EXPECT_FALSE (fields.fail()) << "unreadable line: " << line;
        s.speakerVoltage = std::stod (voltage);
        samples.push_back (s);
    }
    return samples;
}

constexpr double voltageTolerance = 1e-10;

} // namespace

TEST (NewtonGolden, HardSamplesTakeTheStoredStepsAndGiveTheStoredOutput)
{
    const auto golden = readGoldenRun();
    const auto record = runNewtonScenario();
    ASSERT_EQ (record.samples.size(), golden.size());

    int mismatches = 0;
    for (std::size_t n = 0; n < golden.size(); ++n)
    {
        const auto& expected = golden[n];
        const auto& actual = record.samples[n];
        const bool same = actual.newtonSteps == expected.newtonSteps
                          && actual.circuitEvaluations == expected.circuitEvaluations
                          && actual.convergedPass == expected.convergedPass
                          && std::abs (actual.speakerVoltage - expected.speakerVoltage) <= voltageTolerance;
        if (same)
            continue;
        // The first few tell where the iteration parted; the rest follow from it.
        if (++mismatches <= 5)
            ADD_FAILURE() << "sample " << n << " (" << record.segmentOf (n) << "): steps " << actual.newtonSteps
                          << ", evaluations " << actual.circuitEvaluations << ", pass " << actual.convergedPass
                          << ", output " << actual.speakerVoltage << " V; stored " << expected.newtonSteps << ", "
                          << expected.circuitEvaluations << ", " << expected.convergedPass << ", "
                          << expected.speakerVoltage << " V";
    }
    EXPECT_EQ (mismatches, 0) << "of " << golden.size() << " samples";
}

// The stored run must still reach the paths it is there for, so that a
// remade one cannot quietly stop pinning them.
TEST (NewtonGolden, TheStoredRunReachesEveryPassAndEveryWayOfFailing)
{
    const auto golden = readGoldenRun();
    int restarted = 0, lastResort = 0, budgetExhausted = 0, searchExhausted = 0, lineSearched = 0;
    for (const auto& s : golden)
    {
        restarted += s.convergedPass == 1 ? 1 : 0;
        lastResort += s.convergedPass == 2 ? 1 : 0;
        // Pass 0 damps from its fifth step on.
        lineSearched += s.convergedPass == 0 && s.newtonSteps > 4 ? 1 : 0;
        if (s.convergedPass < 0)
        {
            // Passes that all run to their step limits, each trial taken at
            // once, cost fewer than two evaluations per step; an exhausted
            // line search costs 24 evaluations for its one step.
            const bool ranOutOfSteps = s.circuitEvaluations < 2 * s.newtonSteps;
            (ranOutOfSteps ? budgetExhausted : searchExhausted) += 1;
        }
    }
    EXPECT_GT (restarted, 0);
    EXPECT_GT (lastResort, 0);
    EXPECT_GT (lineSearched, 0);
    EXPECT_GE (budgetExhausted, 2);
    EXPECT_GE (searchExhausted, 1);
}

} // namespace tovek
