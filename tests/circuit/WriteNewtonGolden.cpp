// Writes the stored run that NewtonGoldenTests compares with: one line per
// model sample of the Newton scenario, with its Newton steps, circuit
// evaluations, converged pass and speaker voltage. Run it only on purpose,
// after a change to the Newton step has been shown right by other means:
//
//     build/tests/circuit/newton_golden_writer tests/circuit/newton-golden.txt

#include "NewtonScenario.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }

    const auto record = tovek::runNewtonScenario();

    std::FILE* out = std::fopen (argv[1], "w");
    if (out == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    std::fprintf (out, "# The Newton scenario, one model sample per line:\n"
                       "# newton steps, circuit evaluations, converged pass (-1 none), speaker voltage (V).\n");
    std::size_t nextSegment = 0;
    for (std::size_t n = 0; n < record.samples.size(); ++n)
    {
        while (nextSegment < record.segments.size() && record.segments[nextSegment].firstSample == n)
            std::fprintf (out, "# %s\n", record.segments[nextSegment++].name.c_str());
        const auto& s = record.samples[n];
        std::fprintf (out, "%d %d %d %.17g\n", s.newtonSteps, s.circuitEvaluations, s.convergedPass, s.speakerVoltage);
    }
    const bool written = std::fclose (out) == 0;
    if (! written)
        std::perror (argv[1]);
    std::printf ("%zu samples written to %s\n", record.samples.size(), argv[1]);
    return written ? 0 : 1;
}
