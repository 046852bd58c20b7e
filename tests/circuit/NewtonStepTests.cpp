// Start-up state, the per-sample bookkeeping of the Newton step (inputs,
// control glide, jack switching, mains phase) and the fall-back on a sample
// the iteration cannot solve.

#include "AllocationCounter.h"
#include "CircuitDriver.h"
#include "CircuitModelTestAccess.h"
#include "OperatingPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace tovek
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

template <typename Array>
bool sameBits (const Array& a, const Array& b)
{
    return std::memcmp (&a, &b, sizeof (Array)) == 0;
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

// Everything that one sample carries over to the next.
struct History
{
    double unknowns[unknownCount];
    double previousUnknowns[unknownCount];
    double capacitorVoltages[capacitorCount];
    double capacitorCurrents[capacitorCount];
    double coreFlux, previousCoreVoltage, previousSpeakerCurrent, speakerInductorHistory;
    double previousPrimaryCurrents[2], primaryInductorHistories[2];

    explicit History (CircuitModel& model)
    {
        CircuitModelTestAccess access (model);
        std::memcpy (unknowns, access.unknowns(), sizeof unknowns);
        std::memcpy (previousUnknowns, access.previousUnknowns(), sizeof previousUnknowns);
        std::memcpy (capacitorVoltages, access.capacitorVoltages(), sizeof capacitorVoltages);
        std::memcpy (capacitorCurrents, access.capacitorCurrents(), sizeof capacitorCurrents);
        coreFlux = access.coreFlux();
        previousCoreVoltage = access.previousCoreVoltage();
        previousSpeakerCurrent = access.previousSpeakerCurrent();
        speakerInductorHistory = access.speakerInductorHistory();
        std::memcpy (previousPrimaryCurrents, access.previousPrimaryCurrents(), sizeof previousPrimaryCurrents);
        std::memcpy (primaryInductorHistories, access.primaryInductorHistories(), sizeof primaryInductorHistories);
    }

    bool operator== (const History& other) const { return std::memcmp (this, &other, sizeof (History)) == 0; }
};

// A rebuild of the linear matrix rewrites every used entry. One entry nudged by
// one unit in the last place shows whether a sample rebuilt it, and is far too
// small to change the circuit's behaviour.
struct RebuildProbe
{
    explicit RebuildProbe (CircuitModel& model) : access (model) { arm(); }

    void arm()
    {
        auto& value = access.linearValues()[0];
        value = std::nextafter (value, infinity);
        armed = value;
    }

    bool rebuiltSinceArmed() { return ! sameBits (access.linearValues()[0], armed); }

    CircuitModelTestAccess access;
    double armed = 0.0;
};

class StartUp : public ::testing::Test
{
protected:
    StartUp()
    {
        model->setControls (defaultControls, true);
        model->setSampleRate (192000.0);
    }

    std::unique_ptr<CircuitModel> model = std::make_unique<CircuitModel>();
    CircuitModelTestAccess access { *model };
};

TEST_F (StartUp, PrimaryCurrentsAndCoreFluxStartAtTheQuiescentPoint)
{
    // The power valves' plate currents at the stored voltages and the flux
    // of their small imbalance, to the digits known.
    EXPECT_NEAR (access.unknowns()[primaryCurrentA], 0.0481258266682, 1e-13);
    EXPECT_NEAR (access.unknowns()[primaryCurrentB], 0.0481322351284, 1e-13);
    EXPECT_NEAR (access.coreFlux(), -9.61269037389e-05, 1e-16);
    EXPECT_TRUE (sameBits (access.previousPrimaryCurrents()[0], access.unknowns()[primaryCurrentA]));
    EXPECT_TRUE (sameBits (access.previousPrimaryCurrents()[1], access.unknowns()[primaryCurrentB]));
    EXPECT_EQ (access.unknowns()[coreVoltage], 0.0);
    EXPECT_EQ (access.unknowns()[speakerCurrent], 0.0);
}

TEST_F (StartUp, NodesHoldTheOperatingPointWithOscillatorKicksAndNoPredictedChange)
{
    for (int n = 0; n < nodeCount; ++n)
    {
        const bool kicked = n == 51 || n == 66;
        const double expected = operatingPoint[static_cast<size_t> (n)] + (kicked ? 1e-6 : 0.0);
        EXPECT_TRUE (sameBits (access.unknowns()[n], expected)) << "node " << n;
    }
    EXPECT_TRUE (sameBits (access.previousUnknowns(), access.unknowns()));

    // Capacitors start charged to the voltage across them and carry no current.
    for (int c = 0; c < capacitorCount; ++c)
    {
        const auto& row = capacitorTable[static_cast<size_t> (c)];
        const double a = row.nodeA >= 0 ? access.unknowns()[row.nodeA] : 0.0;
        const double b = row.nodeB >= 0 ? access.unknowns()[row.nodeB] : 0.0;
        EXPECT_TRUE (sameBits (access.capacitorVoltages()[c], a - b)) << "capacitor " << c;
        EXPECT_EQ (access.capacitorCurrents()[c], 0.0) << "capacitor " << c;
    }
    EXPECT_EQ (access.mainsPhase(), 0.0);
}

TEST_F (StartUp, FirstEvaluationShowsOnlyTheUnbalancedSupplyCurrent)
{
    access.evaluateCircuit();

    // At mains phase 0 the rectifier is off and no capacitor carries current,
    // so only the current drawn from the reservoir node 2 is unbalanced.
    EXPECT_NEAR (access.residualOf (2), 0.10630946029117021, 1e-15);
    for (int u = 0; u < unknownCount; ++u)
        if (u != 2)
            EXPECT_LT (std::abs (access.residualOf (u)), 2e-7) << "unknown " << u;

    EXPECT_NEAR (access.jacobian (2, 2), 7.681, 1e-12);
    EXPECT_NEAR (access.jacobian (0, 0), 0.0384, 1e-15);
    EXPECT_NEAR (access.jacobian (73, 73), 100.00768014705882, 1e-12);
    EXPECT_NEAR (access.jacobian (17, 17), 100.00002127659575, 1e-12);
    EXPECT_NEAR (access.jacobian (39, 39), 100.00002127659575, 1e-12);
    EXPECT_LT (access.jacobian (72, 72), 0.01); // no 100 S standby conductance
}

TEST (SetSampleRate, ResetsEveryHistoryWhateverTheStateWas)
{
    CircuitDriver fresh;
    CircuitDriver used;
    used.run (sineWave (2.0, 440.0, 192000.0, 3000));
    used.model().setSampleRate (96000.0);
    used.run (sineWave (2.0, 440.0, 96000.0, 500));
    used.model().setSampleRate (192000.0);

    EXPECT_TRUE (History (used.model()) == History (fresh.model()));
    EXPECT_EQ (CircuitModelTestAccess (used.model()).mainsPhase(), 0.0);

    const auto signal = sineWave (1.0, 440.0, 192000.0, 400);
    const auto a = fresh.run (signal);
    const auto b = used.run (signal);
    EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (double)), 0);
}

TEST (SetSampleRate, KeepsTheRateInForceWhenGivenOneThatIsNotPositiveAndFinite)
{
    for (const double bad : { 0.0, -48000.0, nan, infinity })
    {
        auto model = std::make_unique<CircuitModel>();
        CircuitModelTestAccess access (*model);
        model->setSampleRate (176400.0);
        model->setSampleRate (bad);

        EXPECT_EQ (access.sampleRate(), 176400.0) << bad;
        EXPECT_EQ (access.timeStep(), 1.0 / 176400.0) << bad;
        EXPECT_GT (access.nonZeroCount(), 0) << bad;
        EXPECT_TRUE (std::isfinite (model->processSample (0.1, 0.1))) << bad;
    }
}

TEST (ProcessSample, NonFiniteInputCountsAsZero)
{
    // A clean sine with one sample replaced: the replaced run must be
    // identical, bit for bit and ever after, to the run with 0 there.
    const auto signal = sineWave (0.5, 440.0, 192000.0, 300);
    for (const double bad : { nan, infinity, -infinity })
        for (const int channel : { 1, 2 })
        {
            CircuitDriver reference;
            CircuitDriver replaced;
            for (size_t n = 0; n < signal.size(); ++n)
            {
                const bool hit = n == 150;
                const double x = signal[n];
                const double y0 = reference.step (hit && channel == 1 ? 0.0 : x, hit && channel == 2 ? 0.0 : x);
                const double y1 = replaced.step (hit && channel == 1 ? bad : x, hit && channel == 2 ? bad : x);
                ASSERT_TRUE (sameBits (y0, y1)) << "input " << bad << " on channel " << channel << " at sample " << n;
            }
            EXPECT_TRUE (History (reference.model()) == History (replaced.model()));
        }
}

TEST (ControlGlide, FollowsTheTwentyFiveMillisecondTimeConstantAtAnyRate)
{
    for (const double rate : { 192000.0, 96000.0 })
    {
        CircuitDriver driver (rate);
        CircuitModelTestAccess access (driver.model());
        auto target = defaultControls;
        target[control::ch1Volume] = 1.0;
        driver.setControls (target);

        // One time constant: the distance to the target falls to 1/e.
        driver.runSilence (driver.samplesFor (0.025));
        const double distance = target[control::ch1Volume] - access.smoothedControls()[control::ch1Volume];
        EXPECT_NEAR (distance / 0.5, std::exp (-1.0), 1e-9) << rate;
    }
}

TEST (ControlGlide, RebuildsOnEverySampleUntilItSnapsWithin1e12AndThenRests)
{
    CircuitDriver driver;
    CircuitModelTestAccess access (driver.model());
    RebuildProbe probe (driver.model());

    // A small move reaches the snap distance in about 7 time constants.
    auto target = defaultControls;
    target[control::tunerFrequency] = 0.5 + 1e-9;
    driver.setControls (target);

    double lastDistance = 1e-9;
    int samples = 0;
    while (access.smoothedControls()[control::tunerFrequency] != target[control::tunerFrequency])
    {
        lastDistance = target[control::tunerFrequency] - access.smoothedControls()[control::tunerFrequency];
        probe.arm();
        driver.step (0.0, 0.0);
        ASSERT_TRUE (probe.rebuiltSinceArmed()) << "no rebuild on gliding sample " << samples;
        ASSERT_LT (++samples, 40000);
    }

    // It snapped on the first sample that would have come within 1e-12.
    EXPECT_GE (lastDistance, 1e-12);
    EXPECT_LT (lastDistance * access.smoothingCoefficient(), 1e-12);
    // Near the target each step moves the value by only a few units in the
    // last place of 0.5, so rounding stretches the ideal count a little.
    const double expectedSamples = std::log (1e-9 / 1e-12) * 0.025 * 192000.0;
    EXPECT_NEAR (samples, expectedSamples, 0.01 * expectedSamples);

    for (int n = 0; n < 50; ++n)
    {
        probe.arm();
        driver.step (0.0, 0.0);
        EXPECT_FALSE (probe.rebuiltSinceArmed()) << "rebuild while the controls rest, sample " << n;
    }
}

TEST (JackChoice, SwitchesOnTheNextSampleWithOneRebuild)
{
    CircuitDriver driver;
    CircuitModelTestAccess access (driver.model());
    RebuildProbe probe (driver.model());
    const auto tie = [&access] (int node) { return access.linearValues()[access.position (node, node)]; };

    auto target = defaultControls;
    target[control::jack1] = 2.0;
    target[control::jack2] = 3.0;
    driver.setControls (target);
    EXPECT_LT (tie (18), 1.0); // nothing until the model steps

    driver.step (0.0, 0.0);
    EXPECT_TRUE (probe.rebuiltSinceArmed());
    EXPECT_EQ (access.smoothedControls()[control::jack1], 2.0);
    EXPECT_EQ (access.smoothedControls()[control::jack2], 3.0);
    // The 100 S tie moved from jack 1 to the chosen jacks in that one step.
    EXPECT_GT (tie (18), 100.0);
    EXPECT_GT (tie (41), 100.0);
    EXPECT_LT (tie (17), 1.0);
    EXPECT_LT (tie (39), 1.0);

    for (int n = 0; n < 20; ++n)
    {
        probe.arm();
        driver.step (0.0, 0.0);
        EXPECT_FALSE (probe.rebuiltSinceArmed()) << "sample " << n;
    }
}

TEST (MainsPhase, AdvancesAtSixtyHertzAndWrapsBelowTwoPi)
{
    for (const double rate : { 192000.0, 176400.0 })
    {
        CircuitDriver driver (rate);
        CircuitModelTestAccess access (driver.model());
        const double increment = 376.99111843077515 / rate;
        const double samplesPerCycle = rate / 60.0;

        double previous = access.mainsPhase();
        int wrapSample = -1;
        for (int n = 1; n <= int (samplesPerCycle) + 10; ++n)
        {
            driver.step (0.0, 0.0);
            const double phase = access.mainsPhase();
            ASSERT_GE (phase, 0.0);
            ASSERT_LT (phase, 6.283185307179586);
            if (phase < previous && wrapSample < 0)
            {
                wrapSample = n;
                EXPECT_LT (phase, increment);
            }
            previous = phase;
        }
        EXPECT_NEAR (wrapSample, samplesPerCycle, 1.0) << rate;
    }
}

class FailedSample : public ::testing::Test
{
protected:
    // A NaN in the power valves' law makes every evaluation non-finite, so
    // every pass fails at its first residual test.
    void breakTheValveLaw() { access.pentodeParameters().mu = nan; }
    void repairTheValveLaw() { access.pentodeParameters() = PentodeParameters {}; }

    CircuitDriver driver;
    CircuitModelTestAccess access { driver.model() };
};

TEST_F (FailedSample, RepeatsThePreviousValueAndAdvancesNoHistory)
{
    const auto lead = driver.run (sineWave (0.5, 440.0, 192000.0, 400));
    const double previousOutput = lead.back();
    const History before (driver.model());
    const double phaseBefore = access.mainsPhase();

    breakTheValveLaw();
    for (int n = 0; n < 3; ++n)
    {
        const auto report = access.advanceSample (0.25, -0.25);
        EXPECT_EQ (report.convergedPass, -1);
        EXPECT_TRUE (sameBits (report.speakerVoltage, previousOutput)) << "sample " << n;
    }

    // Unknowns and histories as before; the previous unknowns now equal the
    // unknowns, so the next sample predicts no change.
    const History after (driver.model());
    EXPECT_TRUE (sameBits (after.unknowns, before.unknowns));
    EXPECT_TRUE (sameBits (after.previousUnknowns, before.unknowns));
    EXPECT_TRUE (sameBits (after.capacitorVoltages, before.capacitorVoltages));
    EXPECT_TRUE (sameBits (after.capacitorCurrents, before.capacitorCurrents));
    EXPECT_TRUE (sameBits (after.coreFlux, before.coreFlux));
    EXPECT_TRUE (sameBits (after.previousCoreVoltage, before.previousCoreVoltage));
    EXPECT_TRUE (sameBits (after.previousSpeakerCurrent, before.previousSpeakerCurrent));
    EXPECT_TRUE (sameBits (after.speakerInductorHistory, before.speakerInductorHistory));
    EXPECT_TRUE (sameBits (after.previousPrimaryCurrents, before.previousPrimaryCurrents));
    EXPECT_TRUE (sameBits (after.primaryInductorHistories, before.primaryInductorHistories));

    // Time still passes for the mains and the inputs.
    EXPECT_NEAR (access.mainsPhase(), phaseBefore + 3 * 376.99111843077515 / 192000.0, 1e-12);
    EXPECT_EQ (access.input1(), 0.25);
    EXPECT_EQ (access.input2(), -0.25);

    // Once the law is sound again, the model picks up where it stopped.
    repairTheValveLaw();
    const auto report = access.advanceSample (0.0, 0.0);
    EXPECT_GE (report.convergedPass, 0);
    EXPECT_TRUE (std::isfinite (report.speakerVoltage));
}

TEST_F (FailedSample, FirstSampleAfterStartUpReturnsZero)
{
    breakTheValveLaw();
    const auto report = access.advanceSample (0.1, 0.1);
    EXPECT_EQ (report.convergedPass, -1);
    EXPECT_TRUE (sameBits (report.speakerVoltage, 0.0));
}

// Grounding the brilliance capacitor yanks the phase inverter's cathode: on the
// first sample of the switch a power valve's grid swings by about a hundred
// volts. That sample must still converge, or nothing would ever advance again
// and every later sample would burn its whole Newton budget in vain.
TEST (BrillianceSwitch, OnAndOffWhileATonePlaysKeepsConverging)
{
    CircuitDriver driver;
    const double rate = driver.modelRate();
    const auto before = driver.run (sineWave (0.1, 440.0, rate, driver.samplesFor (0.3)));

    auto controls = defaultControls;
    controls[control::brilliance] = 1.0;
    driver.setControls (controls);
    driver.resetCounters();
    // A short stretch first: a model stuck on the jump fails fast here.
    driver.run (sineWave (0.1, 440.0, rate, driver.samplesFor (0.005)));
    ASSERT_EQ (driver.counters().failedSamples, 0);
    const auto on = driver.run (sineWave (0.1, 440.0, rate, driver.samplesFor (0.4)));
    EXPECT_EQ (driver.counters().failedSamples, 0);
    // One sample pays for the jump; the glide that follows is cheap.
    EXPECT_LT (driver.counters().stepsPerSample(), 1.5);

    controls[control::brilliance] = 0.0;
    driver.setControls (controls);
    driver.resetCounters();
    const auto off = driver.run (sineWave (0.1, 440.0, rate, driver.samplesFor (1.0)));
    EXPECT_EQ (driver.counters().failedSamples, 0);

    // Settled again, the tone is back at its level from before the switch.
    const auto settledBefore = tail (before, driver.samplesFor (0.1));
    const auto settledAfter = tail (off, driver.samplesFor (0.1));
    EXPECT_NEAR (toneAmplitude (settledAfter, 440.0, rate) / toneAmplitude (settledBefore, 440.0, rate), 1.0, 0.02);
    for (const double v : on)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (RealTime, ProcessSampleAllocatesNothing)
{
    CircuitDriver driver;
    auto& model = driver.model();
    const auto signal = sineWave (3.0, 440.0, 192000.0, 2000);
    auto controls = defaultControls;
    controls[control::ch1Volume] = 1.0; // a glide
    controls[control::jack1] = 3.0;     // a jack change
    controls[control::tremIntensity] = 1.0;

    testing::ScopedHeapCounter heapCalls;
    model.setControls (controls, false);
    double sum = 0.0;
    for (const double x : signal)
        sum += model.processSample (x, x);
    heapCalls.stop();

    EXPECT_EQ (heapCalls.allocations(), 0);
    EXPECT_EQ (heapCalls.frees(), 0);
    EXPECT_TRUE (std::isfinite (sum));
}

} // namespace
} // namespace tovek
