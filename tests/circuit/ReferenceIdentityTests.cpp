// The sped-up model and the reference build it was derived from, run in one
// process over the same scenario, must agree on every output sample to the bit
// and on how hard the Newton iteration worked for each. A stored run cannot
// show this across machines (the maths library picks its code per processor);
// two builds in one process share the same library functions.

#include "CircuitVariants.h"
#include "ControlScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using namespace tovek_variants;

constexpr double modelRate = 192000.0;
constexpr Controls defaults { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.0, 0.0, 0.5, 0.5, 1.0, 1.0 };

// One stretch of the scenario: controls set at its start, then a 1 kHz sine.
struct Segment
{
    double milliseconds;
    double sineVolts;
    Controls controls;
    bool snap;
};

Controls with (Controls c, std::initializer_list<std::pair<int, double>> changes)
{
    for (const auto& [index, value] : changes)
        c[static_cast<std::size_t> (index)] = value;
    return c;
}

// Glides of nine controls at once, the brilliance switch, the tremolo and the
// tuner oscillators, a jack change, a 5 V burst that drives the iteration into
// its damped passes and the dense fallback, non-finite input, and a snapped
// change: about 300 ms in all.
std::vector<Segment> scenario()
{
    const Controls moved = with (defaults, { { 0, 0.9 }, { 1, 0.2 }, { 2, 0.8 }, { 3, 0.3 }, { 4, 0.7 }, { 5, 0.1 },
                                             { 8, 0.9 }, { 9, 0.8 }, { 11, 0.7 } });
    const Controls bright = with (moved, { { 6, 1.0 } });
    const Controls tuner = with (bright, { { 10, 1.0 }, { 12, 0.2 }, { 13, 2.0 } });
    return {
        { 40.0, 0.1, defaults, true },
        { 60.0, 1.0, moved, false },
        { 60.0, 1.0, bright, false },
        { 30.0, 5.0, bright, false },
        { 40.0, 1.0, tuner, false },
        { 5.0, std::numeric_limits<double>::quiet_NaN(), tuner, false },
        { 5.0, std::numeric_limits<double>::infinity(), tuner, false },
        { 30.0, 2.0, with (tuner, { { 6, 0.0 }, { 7, 1.0 }, { 0, 1.0 } }), false },
        { 40.0, 0.5, defaults, true },
    };
}

std::vector<SampleRecord> runScenario (CircuitVariant& circuit, double rate, const std::vector<Segment>& segments)
{
    std::vector<SampleRecord> records;
    std::vector<double> input;
    std::size_t time = 0;
    for (const auto& segment : segments)
    {
        circuit.setControls (segment.controls, segment.snap);
        const auto count = static_cast<std::size_t> (segment.milliseconds * rate / 1000.0);
        input.resize (count);
        for (std::size_t n = 0; n < count; ++n, ++time)
            input[n] = segment.sineVolts * std::sin (2.0 * 3.141592653589793 * 1000.0 * double (time) / rate);
        const std::size_t begin = records.size();
        records.resize (begin + count);
        circuit.process (input.data(), count, records.data() + begin);
    }
    return records;
}

// Both builds run once for all the tests here.
class ReferenceIdentity : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        product = new std::vector<SampleRecord> (runScenario (*makeProductCircuit (modelRate, defaults), modelRate, scenario()));
        reference = new std::vector<SampleRecord> (runScenario (*makeReferenceCircuit (modelRate, defaults), modelRate, scenario()));
    }
    static void TearDownTestSuite()
    {
        delete product;
        delete reference;
    }
    static const std::vector<SampleRecord>* product;
    static const std::vector<SampleRecord>* reference;
};

const std::vector<SampleRecord>* ReferenceIdentity::product = nullptr;
const std::vector<SampleRecord>* ReferenceIdentity::reference = nullptr;

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// The first sample where the two runs differ, or the length when none does.
std::size_t firstDifference (const std::vector<SampleRecord>& a, const std::vector<SampleRecord>& b)
{
    for (std::size_t n = 0; n < a.size() && n < b.size(); ++n)
        if (! sameBits (a[n].speakerVoltage, b[n].speakerVoltage) || a[n].newtonSteps != b[n].newtonSteps
            || a[n].circuitEvaluations != b[n].circuitEvaluations || a[n].convergedPass != b[n].convergedPass)
            return n;
    return std::min (a.size(), b.size());
}

TEST_F (ReferenceIdentity, EverySampleAndEveryIterationCountMatchTheReferenceBuild)
{
    ASSERT_EQ (product->size(), reference->size());

    std::size_t mismatches = 0;
    for (std::size_t n = 0; n < product->size(); ++n)
    {
        const auto& p = (*product)[n];
        const auto& r = (*reference)[n];
        const bool same = sameBits (p.speakerVoltage, r.speakerVoltage) && p.newtonSteps == r.newtonSteps
                          && p.circuitEvaluations == r.circuitEvaluations && p.convergedPass == r.convergedPass;
        if (! same && mismatches++ < 5)
            ADD_FAILURE() << "sample " << n << ": output " << p.speakerVoltage << " vs " << r.speakerVoltage << ", steps "
                          << p.newtonSteps << " vs " << r.newtonSteps << ", evaluations " << p.circuitEvaluations
                          << " vs " << r.circuitEvaluations << ", pass " << p.convergedPass << " vs " << r.convergedPass;
    }
    EXPECT_EQ (mismatches, 0u);
}

// The comparison means something only if the scenario reaches the paths the
// speed work changed: damped steps, restarted passes and loud, busy samples.
TEST_F (ReferenceIdentity, TheScenarioReachesTheHardPathsOfTheIteration)
{
    int32_t mostEvaluations = 0;
    std::size_t dampedSamples = 0;
    std::size_t restartedSamples = 0;
    double loudest = 0.0;
    for (const auto& r : *reference)
    {
        mostEvaluations = std::max (mostEvaluations, r.circuitEvaluations);
        dampedSamples += r.circuitEvaluations > r.newtonSteps + 1 ? 1 : 0; // line-search trials were made
        restartedSamples += r.convergedPass > 0 ? 1 : 0;
        loudest = std::max (loudest, std::abs (r.speakerVoltage));
    }
    EXPECT_GT (dampedSamples, 1000u);
    EXPECT_GT (restartedSamples, 0u);
    EXPECT_GT (mostEvaluations, 20);
    EXPECT_GT (loudest, 10.0);
}

// Every time-step coefficient follows the rate: the model rates of the other
// host rates (44.1 kHz, and 22.05 kHz four times oversampled) agree as well.
TEST (ReferenceIdentityAtOtherRates, ALoudGlideMatchesTheReferenceBuild)
{
    const Controls bright = with (defaults, { { 6, 1.0 }, { 0, 0.8 } });
    const std::vector<Segment> segments { { 20.0, 1.0, defaults, true }, { 30.0, 5.0, bright, false } };
    for (const double rate : { 176400.0, 88200.0 })
    {
        const auto product = runScenario (*makeProductCircuit (rate, defaults), rate, segments);
        const auto reference = runScenario (*makeReferenceCircuit (rate, defaults), rate, segments);
        ASSERT_EQ (product.size(), reference.size());
        EXPECT_EQ (firstDifference (product, reference), product.size()) << rate;
    }
}

// The control run that newton-golden.txt stores, at the model rates of the
// 44.1, 48 and 96 kHz hosts.
TEST (ReferenceIdentityAtOtherRates, TheStoredControlRunMatchesTheReferenceBuild)
{
    std::vector<Segment> segments;
    for (const auto& segment : tovek::controlScenario())
        segments.push_back ({ segment.milliseconds, segment.sineVolts, segment.controls, segment.snap });
    for (const double rate : { 176400.0, 192000.0, 384000.0 })
    {
        const auto product = runScenario (*makeProductCircuit (rate, defaults), rate, segments);
        const auto reference = runScenario (*makeReferenceCircuit (rate, defaults), rate, segments);
        ASSERT_EQ (product.size(), reference.size());
        EXPECT_EQ (firstDifference (product, reference), product.size()) << rate;
    }
}

} // namespace
