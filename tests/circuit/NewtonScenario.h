#pragma once

// Fixed runs through the hard cases of the damped Newton step, sample by
// sample. The hard-sample run: a valve-saturating burst, a control glide, the
// brilliance switch that only the last-resort pass can solve, and samples on
// which every pass runs out, with nothing non-finite in the model. The control
// run: the controls in use (ControlScenario.h), at any model rate. Their
// records are compared with stored runs (newton-golden.txt), which
// newton_golden_writer makes.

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
ScenarioRecord runControlScenario (double modelRate);

// The model rates of the 44.1, 48 and 96 kHz hosts, at which the control run is stored.
constexpr double controlScenarioRates[] { 176400.0, 192000.0, 384000.0 };

// A digest of every field of every sample, the voltage bit for bit.
uint64_t digestOf (const std::vector<ScenarioSample>& samples);

} // namespace tovek
