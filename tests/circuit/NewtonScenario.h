#pragma once

// A short fixed run through the hard cases of the damped Newton step, sample
// by sample: a valve-saturating burst, a control glide, the brilliance switch
// that only the last-resort pass can solve, and samples on which every pass
// runs out, with nothing non-finite in the model. Its record is compared with
// a stored run (newton-golden.txt), which newton_golden_writer makes.

#include <cstdint>
#include <string>
#include <vector>

namespace tovek
{

struct ScenarioSample
{
    int32_t newtonSteps;
    int32_t circuitEvaluations;
    int32_t convergedPass; // -1 when every pass failed
    double speakerVoltage;
};

struct ScenarioSegment
{
    std::string name;
    std::size_t firstSample;
};

struct ScenarioRecord
{
    std::vector<ScenarioSample> samples;
    std::vector<ScenarioSegment> segments;

    // The name of the segment a sample belongs to.
    std::string segmentOf (std::size_t sample) const;
};

ScenarioRecord runNewtonScenario();

} // namespace tovek
