// Damaged component states handed to the real bundle through JUCE's hosting,
// as a host hands over a corrupted project. Every case runs in a worker
// process, so that a crash of the plug-in is counted and named, and the
// remaining cases go on in a new worker.

#include "ComponentStateFuzz.h"
#include "WorkerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace
{
struct FuzzSummary
{
    std::vector<std::string> crashes, wrongOutcomes, workerErrors;
    int refused = 0, accepted = 0, wholeBlocks = 0;
};

std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "\n  " + line;
    return text;
}

// Runs cases [first, end) in workers of at most casesPerWorker cases each; a
// worker that dies in a case counts that case as a crash, and a new worker
// takes over from the case after it.
FuzzSummary runCases (int first, int end, int casesPerWorker, int crashAt = -1)
{
    FuzzSummary summary;

    for (int next = first; next < end;)
    {
        const int stop = std::min (end, next + casesPerWorker);
        const auto outcome = workerProcess::run ({ componentStateFuzz::workerFlag, std::to_string (next),
                                                   std::to_string (stop), std::to_string (crashAt) });
        int started = -1, finished = next - 1;

        for (const auto& line : outcome.lines)
        {
            std::istringstream words (line);
            std::string word;
            int n = -1;
            words >> word >> n;

            if (word == "case")
                started = n;
            else if (word == "done")
            {
                finished = n;
                summary.refused += line.find (" refused") != std::string::npos ? 1 : 0;
                summary.accepted += line.find (" accepted") != std::string::npos ? 1 : 0;
                summary.wholeBlocks += line.find (" whole") != std::string::npos ? 1 : 0;
            }
            else if (word == "wrong")
                summary.wrongOutcomes.push_back (line + " (" + componentStateFuzz::kindOfCase (n) + ")");
            else if (word == "error")
                summary.workerErrors.push_back (line);
        }

        if (! summary.workerErrors.empty())
            break;

        if (finished >= stop - 1 && outcome.endedNormally())
        {
            next = stop;
            continue;
        }

        if (started > finished)
        {
            summary.crashes.push_back ("case " + std::to_string (started) + " (" + componentStateFuzz::kindOfCase (started)
                                       + "): " + outcome.howItEnded());
            next = started + 1;
            continue;
        }

        summary.workerErrors.push_back ("a worker ended with " + outcome.howItEnded() + " outside any case, after case "
                                        + std::to_string (finished));
        break;
    }

    return summary;
}
} // namespace

TEST (DamagedComponentStates, ThousandsCrashNothingAndRefusedOnesLeaveEveryParameter)
{
    const auto summary = runCases (0, 2400, 600);

    ASSERT_TRUE (summary.workerErrors.empty()) << joined (summary.workerErrors);
    EXPECT_TRUE (summary.crashes.empty()) << summary.crashes.size() << " crashes:" << joined (summary.crashes);
    EXPECT_TRUE (summary.wrongOutcomes.empty()) << joined (summary.wrongOutcomes);
    EXPECT_EQ (summary.refused + summary.accepted + (int) summary.crashes.size(), 2400);

    // Both outcomes, and the private-section sizes that must be ignored, are
    // well represented, or the run proves little.
    EXPECT_GT (summary.refused, 400);
    EXPECT_GT (summary.accepted, 400);
    EXPECT_GT (summary.wholeBlocks, 200);
}

// The accounting itself: a worker that dies in a case has that case counted
// as a crash, named with its signal, and the cases after it still run.
TEST (DamagedComponentStates, AWorkerThatCrashesHasTheCaseCountedAndNamed)
{
    const auto summary = runCases (0, 6, 6, 2);

    ASSERT_TRUE (summary.workerErrors.empty()) << joined (summary.workerErrors);
    ASSERT_EQ (summary.crashes.size(), 1u) << joined (summary.crashes);
    EXPECT_EQ (summary.crashes[0].rfind ("case 2 (", 0), 0u) << summary.crashes[0];
    EXPECT_NE (summary.crashes[0].find ("signal " + std::to_string (SIGSEGV)), std::string::npos) << summary.crashes[0];
    EXPECT_EQ (summary.refused + summary.accepted, 5);
}
