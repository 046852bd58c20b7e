// How the chain starts after a preparation: on silence it is silent from the
// first sample, whatever the controls, and the first block costs the circuit
// no more work than any other.

#include "CircuitModelTestAccess.h"
#include "ProcessorTestSupport.h"
#include "TovekProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tovek::testing;

struct StartCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};

void PrintTo (const StartCase& c, std::ostream* os) { *os << c.name; }

const StartCase startCases[] = {
    { "BrillianceOff", {} },
    { "BrillianceOn", { { "brilliance", 1.0f } } },
    { "BrillianceOnVolumesFull", { { "brilliance", 1.0f }, { "ch1Volume", 1.0f }, { "ch2Volume", 1.0f } } },
    { "StandbyOn", { { "standby", 1.0f } } },
    { "BrillianceOffVolumeFull", { { "ch1Volume", 1.0f } } },
};

class PreparationStartTest : public ::testing::TestWithParam<StartCase>
{
protected:
    std::unique_ptr<TovekProcessor> makePrepared (double rate, int blockSize, bool cabinetOn, bool baselineBuild = false)
    {
        auto processor = std::make_unique<TovekProcessor>();
        if (baselineBuild)
            TovekProcessorTestAccess::useBaselineBuild (*processor);
        for (const auto& [id, value] : GetParam().settings)
            setParameter (*processor, id, value);
        setParameter (*processor, "cabinet", cabinetOn ? 1.0f : 0.0f);
        processor->prepareToPlay (rate, blockSize);
        return processor;
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

// -60 dBFS; the mains hum of the model is some 20 dB below it.
constexpr float clickThreshold = 0.001f;

TEST_P (PreparationStartTest, FirstHundredMillisecondsOnSilenceStayBelowMinus60dBFS)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const bool cabinetOn : { true, false })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, cabinet " + (cabinetOn ? "on" : "off"));
            auto processor = makePrepared (rate, 256, cabinetOn);
            juce::AudioBuffer<float> audio (2, (int) (0.1 * rate));
            audio.clear();
            renderInBlocks (*processor, audio, 256);
            EXPECT_LT (audio.getMagnitude (0, 0, audio.getNumSamples()), clickThreshold);
            EXPECT_LT (audio.getMagnitude (1, 0, audio.getNumSamples()), clickThreshold);

            // Preparing again, as hosts do at every transport start, starts as cleanly.
            processor->prepareToPlay (rate, 256);
            audio.clear();
            renderInBlocks (*processor, audio, 256);
            EXPECT_LT (audio.getMagnitude (0, 0, audio.getNumSamples()), clickThreshold);
        }
}

// The circuit as the first block finds it, copied out of the processor and
// fed what processBlock feeds it on silence (the oversampler turns zeros into
// zeros), with the Newton iteration's counters.
TEST_P (PreparationStartTest, FirstBlockCostsTheCircuitNoMoreThanAnOrdinaryOne)
{
    constexpr int blockModelSamples = 4 * 256;
    auto processor = makePrepared (48000.0, 256, true, true);
    auto model = std::make_unique<tovek::CircuitModel> (TovekProcessorTestAccess::circuit (*processor));
    tovek::CircuitModelTestAccess access (*model);

    struct Work
    {
        long long steps = 0, evaluations = 0;
        int failed = 0;
    };
    auto runBlock = [&access]
    {
        Work work;
        for (int i = 0; i < blockModelSamples; ++i)
        {
            const auto report = access.advanceSample (0.0, 0.0);
            work.steps += report.newtonSteps;
            work.evaluations += report.circuitEvaluations;
            work.failed += report.convergedPass < 0 ? 1 : 0;
        }
        return work;
    };

    const Work first = runBlock();

    // Ordinary blocks: a second later, long after any start-up.
    for (int block = 0; block < 187; ++block)
        runBlock();
    Work ordinary;
    for (int block = 0; block < 8; ++block)
    {
        const Work work = runBlock();
        ordinary.steps = std::max (ordinary.steps, work.steps);
        ordinary.evaluations = std::max (ordinary.evaluations, work.evaluations);
    }

    EXPECT_EQ (first.failed, 0);
    EXPECT_LE (first.steps, ordinary.steps);
    EXPECT_LE (first.evaluations, ordinary.evaluations);
}

INSTANTIATE_TEST_SUITE_P (Controls, PreparationStartTest, ::testing::ValuesIn (startCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
