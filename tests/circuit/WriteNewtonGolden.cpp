// Writes the stored runs that NewtonGoldenTests compares with: the
// fingerprint of the C library's mathematical functions on the machine that
// made them, then each run's model rate, length and digest of every sample,
// and the samples kept one per line (Newton steps, circuit evaluations,
// converged pass, speaker voltage) in windows of consecutive samples. The
// hard-sample run is kept whole; of the control runs, the start of every
// segment and the stretch around its busiest sample. Run it only on purpose,
// after a change to the Newton step has been shown right by other means:
//
//     build/tests/circuit/newton_golden_writer tests/circuit/newton-golden.txt

#include "MathsFingerprint.h"
#include "NewtonScenario.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

namespace
{

using namespace tovek;

constexpr std::size_t windowLength = 48;
constexpr std::size_t samplesBeforeBusiest = 12;

using Window = std::pair<std::size_t, std::size_t>; // first sample, count

// The start of every segment and the stretch around its busiest sample
// (the first with the most circuit evaluations), joined where they meet.
std::vector<Window> busyWindows (const ScenarioRecord& record)
{
    std::vector<Window> windows;
    const auto add = [&windows] (std::size_t first, std::size_t end) {
        if (! windows.empty() && first <= windows.back().first + windows.back().second)
            windows.back().second = std::max (windows.back().second, end - windows.back().first);
        else if (first < end)
            windows.push_back ({ first, end - first });
    };
    for (std::size_t s = 0; s < record.segments.size(); ++s)
    {
        const std::size_t begin = record.segments[s].firstSample;
        const std::size_t end = s + 1 < record.segments.size() ? record.segments[s + 1].firstSample : record.samples.size();
        add (begin, std::min (begin + windowLength, end));
        std::size_t busiest = begin;
        for (std::size_t n = begin; n < end; ++n)
            if (record.samples[n].circuitEvaluations > record.samples[busiest].circuitEvaluations)
                busiest = n;
        const std::size_t first = std::max (begin, busiest >= samplesBeforeBusiest ? busiest - samplesBeforeBusiest : 0);
        add (first, std::min (first + windowLength, end));
    }
    return windows;
}

void writeRun (std::FILE* out, const char* name, double rate, const ScenarioRecord& record, const std::vector<Window>& windows)
{
    std::fprintf (out, "run %s %.17g %zu %016" PRIx64 "\n", name, rate, record.samples.size(), digestOf (record.samples));
    for (const auto& [first, count] : windows)
    {
        std::fprintf (out, "window %zu %zu\n", first, count);
        std::size_t nextSegment = 0;
        while (nextSegment < record.segments.size() && record.segments[nextSegment].firstSample < first)
            ++nextSegment;
        if (nextSegment == record.segments.size() || record.segments[nextSegment].firstSample != first)
            std::fprintf (out, "# %s, from sample %zu\n", record.segmentOf (first).c_str(), first);
        for (std::size_t n = first; n < first + count; ++n)
        {
            while (nextSegment < record.segments.size() && record.segments[nextSegment].firstSample == n)
                std::fprintf (out, "# %s\n", record.segments[nextSegment++].name.c_str());
            const auto& s = record.samples[n];
            std::fprintf (out, "%d %d %d %.17g\n", s.newtonSteps, s.circuitEvaluations, s.convergedPass, s.speakerVoltage);
        }
    }
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }

    const auto hard = runNewtonScenario();
    std::vector<std::pair<double, ScenarioRecord>> controlRuns;
    for (const double rate : controlScenarioRates)
        controlRuns.emplace_back (rate, runControlScenario (rate));

    std::FILE* out = std::fopen (argv[1], "w");
    if (out == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    std::fprintf (out, "# Stored Newton runs. \"maths\": the digest of each mathematical function of the\n"
                       "# C library the runs were made with. \"run\": name, model rate, samples, digest of\n"
                       "# every sample. \"window\": first sample and count of the lines that follow, one\n"
                       "# model sample per line: newton steps, circuit evaluations, converged pass (-1 none),\n"
                       "# speaker voltage (V).\n");
    std::fprintf (out, "maths");
    for (const auto& function : mathsFingerprint())
        std::fprintf (out, " %s %016" PRIx64, function.name.c_str(), function.digest);
    std::fprintf (out, "\n");

    writeRun (out, "hard-samples", 192000.0, hard, { { 0, hard.samples.size() } });
    std::size_t kept = hard.samples.size();
    for (const auto& [rate, record] : controlRuns)
    {
        const auto windows = busyWindows (record);
        writeRun (out, "controls", rate, record, windows);
        for (const auto& window : windows)
            kept += window.second;
    }

    const bool written = std::fclose (out) == 0;
    if (! written)
        std::perror (argv[1]);
    std::printf ("%zu samples written to %s\n", kept, argv[1]);
    return written ? 0 : 1;
}
