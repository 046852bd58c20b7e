// The damped Newton step pinned on hard samples: the runs of NewtonScenario.cpp
// against those stored in newton-golden.txt. Steps, evaluations and converged
// pass per sample must match exactly, so a changed line-search weight, step or
// predictor limit, line-search start or decrease test shows on the samples
// where it decides.
//
// The voltages must match to the bit where the C library's mathematical
// functions give the bits they gave when the runs were stored (the stored
// fingerprint matches), and every sample of each run, stored or not, through
// the run's digest: then a change of one ulp anywhere in the model shows.
// Elsewhere they may differ by 1e-10 V: glibc picks its FMA or SSE2 pow,
// log1p, exp and sin at run time, which moves the output by up to a few
// 1e-11 V between processor classes.
//
// Each stored run was made from a build whose output on it had been shown
// right by other means: an independent re-implementation of the Newton step,
// and a plain build of the same model compared bit for bit. Remake them only
// on purpose, with
//
//     build/tests/circuit/newton_golden_writer tests/circuit/newton-golden.txt

#include "MathsFingerprint.h"
#include "NewtonScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace tovek
{
namespace
{

struct StoredSample
{
    std::size_t index;
    ScenarioSample sample;
};

struct StoredRun
{
    std::string name;
    double rate = 0.0;
    std::size_t sampleCount = 0;
    uint64_t digest = 0;
    std::vector<StoredSample> samples;
};

struct StoredRuns
{
    std::vector<FunctionDigest> maths;
    std::vector<StoredRun> runs;

    const StoredRun* find (const std::string& name, double rate) const
    {
        for (const auto& run : runs)
            if (run.name == name && run.rate == rate)
                return &run;
        return nullptr;
    }
};

StoredRuns readStoredRuns()
{
    StoredRuns stored;
    std::ifstream in (TOVEK_NEWTON_GOLDEN);
    EXPECT_TRUE (in.good()) << "cannot read " << TOVEK_NEWTON_GOLDEN;
    std::string line;
    std::size_t next = 0, windowEnd = 0;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string word;
        if (line.rfind ("maths", 0) == 0)
        {
            fields >> word;
            FunctionDigest function;
            while (fields >> function.name >> std::hex >> function.digest >> std::dec)
                stored.maths.push_back (function);
        }
        else if (line.rfind ("run", 0) == 0)
        {
            StoredRun run;
            fields >> word >> run.name >> run.rate >> run.sampleCount >> std::hex >> run.digest;
            EXPECT_FALSE (fields.fail()) << "unreadable line: " << line;
            stored.runs.push_back (run);
        }
        else if (line.rfind ("window", 0) == 0)
        {
            std::size_t count = 0;
            fields >> word >> next >> count;
            EXPECT_FALSE (fields.fail()) << "unreadable line: " << line;
            windowEnd = next + count;
        }
        else
        {
            ScenarioSample s {};
            std::string voltage;
            fields >> s.newtonSteps >> s.circuitEvaluations >> s.convergedPass >> voltage;
            EXPECT_FALSE (fields.fail()) << "unreadable line: " << line;
            EXPECT_FALSE (stored.runs.empty() || next >= windowEnd) << "sample outside a window: " << line;
            if (fields.fail() || stored.runs.empty() || next >= windowEnd)
                continue;
            s.speakerVoltage = std::stod (voltage);
            stored.runs.back().samples.push_back ({ next++, s });
        }
    }
    return stored;
}

// True where every function of the C library gives the bits it gave when the
// runs were stored.
bool mathsMatch (const StoredRuns& stored)
{
    const auto here = mathsFingerprint();
    if (here.size() != stored.maths.size())
        return false;
    for (std::size_t n = 0; n < here.size(); ++n)
        if (here[n].name != stored.maths[n].name || here[n].digest != stored.maths[n].digest)
            return false;
    return true;
}

constexpr double voltageTolerance = 1e-10;

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Compares a run with its stored samples (and, where exact, its digest).
void expectStoredRun (const StoredRun& stored, const ScenarioRecord& record, bool exact)
{
    ASSERT_EQ (record.samples.size(), stored.sampleCount) << stored.name << " at " << stored.rate << " Hz";
    int mismatches = 0;
    for (const auto& [n, expected] : stored.samples)
    {
        ASSERT_LT (n, record.samples.size());
        const auto& actual = record.samples[n];
        const bool sameVoltage = exact ? sameBits (actual.speakerVoltage, expected.speakerVoltage)
                                       : std::abs (actual.speakerVoltage - expected.speakerVoltage) <= voltageTolerance;
        const bool same = sameVoltage && actual.newtonSteps == expected.newtonSteps
                          && actual.circuitEvaluations == expected.circuitEvaluations
                          && actual.convergedPass == expected.convergedPass;
        if (same)
            continue;
        // The first few tell where the iteration parted; the rest follow from it.
        if (++mismatches <= 5)
            ADD_FAILURE() << stored.name << " at " << stored.rate << " Hz, sample " << n << " (" << record.segmentOf (n)
                          << "): steps " << actual.newtonSteps << ", evaluations " << actual.circuitEvaluations << ", pass "
                          << actual.convergedPass << ", output " << std::setprecision (17) << actual.speakerVoltage
                          << " V; stored " << expected.newtonSteps << ", " << expected.circuitEvaluations << ", "
                          << expected.convergedPass << ", " << expected.speakerVoltage << " V";
    }
    EXPECT_EQ (mismatches, 0) << "of " << stored.samples.size() << " stored samples of " << stored.name << " at "
                              << stored.rate << " Hz, compared " << (exact ? "to the bit" : "within 1e-10 V");
    if (exact)
        EXPECT_EQ (digestOf (record.samples), stored.digest)
            << "a sample of " << stored.name << " at " << stored.rate << " Hz that is not stored differs";
}

TEST (NewtonGolden, HardSamplesTakeTheStoredStepsAndGiveTheStoredOutput)
{
    const auto stored = readStoredRuns();
    const StoredRun* run = stored.find ("hard-samples", 192000.0);
    ASSERT_NE (run, nullptr);
    const bool exact = mathsMatch (stored);
    if (! exact)
        std::printf ("the C library's mathematical functions differ from those the runs were stored with: "
                     "voltages compared within 1e-10 V\n");
    expectStoredRun (*run, runNewtonScenario(), exact);
}

TEST (NewtonGolden, TheControlsInUseGiveTheStoredRunAtEachHostRate)
{
    const auto stored = readStoredRuns();
    const bool exact = mathsMatch (stored);
    for (const double rate : controlScenarioRates)
    {
        const StoredRun* run = stored.find ("controls", rate);
        ASSERT_NE (run, nullptr) << rate;
        expectStoredRun (*run, runControlScenario (rate), exact);
    }
}

// The stored runs must still reach the paths they are there for, so that a
// remade one cannot quietly stop pinning them.
TEST (NewtonGolden, TheStoredRunReachesEveryPassAndEveryWayOfFailing)
{
    const auto stored = readStoredRuns();
    const StoredRun* run = stored.find ("hard-samples", 192000.0);
    ASSERT_NE (run, nullptr);
    ASSERT_EQ (run->samples.size(), run->sampleCount) << "the hard-sample run is stored whole";
    int restarted = 0, lastResort = 0, budgetExhausted = 0, searchExhausted = 0, lineSearched = 0;
    for (const auto& [n, s] : run->samples)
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

TEST (NewtonGolden, TheStoredControlRunsKeepBusySamplesAtEachHostRate)
{
    const auto stored = readStoredRuns();
    EXPECT_EQ (stored.maths.size(), mathsFingerprint().size());
    for (const double rate : controlScenarioRates)
    {
        const StoredRun* run = stored.find ("controls", rate);
        ASSERT_NE (run, nullptr) << rate;
        int32_t mostEvaluations = 0;
        int dampedSamples = 0, restartedSamples = 0;
        double loudest = 0.0;
        for (const auto& [n, s] : run->samples)
        {
            mostEvaluations = std::max (mostEvaluations, s.circuitEvaluations);
            dampedSamples += s.circuitEvaluations > s.newtonSteps + 1 ? 1 : 0; // line-search trials were made
            restartedSamples += s.convergedPass > 0 ? 1 : 0;
            loudest = std::max (loudest, std::abs (s.speakerVoltage));
        }
        EXPECT_GT (dampedSamples, 100) << rate;
        EXPECT_GT (restartedSamples, 0) << rate;
        EXPECT_GT (mostEvaluations, 20) << rate;
        EXPECT_GT (loudest, 10.0) << rate;
        EXPECT_LT (run->samples.size(), 1500u) << rate << ": kept small";
    }
}

} // namespace
} // namespace tovek
