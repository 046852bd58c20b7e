// The voltage that reaches the amplifier's jacks: every sample of an input
// within full scale (and of far louder low sines) goes to the circuit as it
// is; beyond 10 V, or beyond a change of 2 V from one model sample to the
// next (0.35 V beyond 3 V), it is held at the bound, and for a tenth of a
// second after the bound last held a sample, within 3 V and 8 V per
// millisecond; an input that the bounds hold costs the circuit no more than
// twice the work of a 5 V sine, counted in circuit evaluations; and the
// processor hands the circuit exactly what the bounds let through.

#include "CircuitModelTestAccess.h"
#include "JackVoltageBound.h"
#include "ProcessorTestSupport.h"
#include "TovekProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace tovek::testing;

constexpr double boundVolts = 10.0;
constexpr double stepBoundVolts = 2.0;
constexpr double loudVolts = 3.0;
constexpr double loudStepBoundVolts = 0.35;
constexpr double guardVoltsPerSecond = 8000.0;
constexpr double guardSeconds = 0.1;

using JackVoltages = std::function<double (double)>;

JackVoltages unchanged (double) { return [] (double volts) { return volts; }; }

// Held within the amplitude, then within the step from the sample before.
double heldWithinTheBounds (double volts, double before)
{
    double held = std::min (std::max (volts, -boundVolts), boundVolts);
    const double step = std::abs (held) > loudVolts || std::abs (before) > loudVolts ? loudStepBoundVolts : stepBoundVolts;
    if (held > before + step)
        held = before + step;
    else if (held < before - step)
        held = before - step;
    return held;
}

// The bounds run over the input as it comes. While a sample they held lies
// less than a tenth of a second back, what reaches the circuit is the input
// within 3 V, moved from the sample before by at most 8 V per millisecond;
// otherwise it is the bounded input, within the bounds' step of the sample
// before. A sample the circuit takes as silence passes as it is and counts
// as silence.
JackVoltages heldAtTheBounds (double modelRate)
{
    const double guardStep = guardVoltsPerSecond / modelRate;
    const double guardSamples = std::ceil (guardSeconds * modelRate);
    return [=, bounded = 0.0, atJacks = 0.0, sinceHeld = std::numeric_limits<double>::infinity()] (double volts) mutable
    {
        if (std::isnan (volts) || std::isinf (volts))
        {
            bounded = atJacks = 0.0;
            return volts;
        }
        bounded = heldWithinTheBounds (volts, bounded);
        sinceHeld = bounded == volts ? sinceHeld + 1.0 : 1.0;
        if (sinceHeld <= guardSamples)
            atJacks = std::min (std::max (std::min (std::max (volts, -loudVolts), loudVolts), atJacks - guardStep), atJacks + guardStep);
        else
            atJacks = heldWithinTheBounds (bounded, atJacks);
        return atJacks;
    };
}

juce::AudioBuffer<float> makeSine (double rate, int length, double peakVolts, int channels = 2, double frequency = 1000.0)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, (float) (peakVolts * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate)));
    return audio;
}

// Edges from +peak to -peak and back with no band limit.
juce::AudioBuffer<float> makeSquare (double rate, int length, double peakVolts, int channels = 2, double frequency = 1000.0)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate) >= 0.0 ? (float) peakVolts : (float) -peakVolts);
    return audio;
}

// White, evenly spread within +-peak, the same in every channel.
juce::AudioBuffer<float> makeNoise (int length, double peakVolts, int channels = 2)
{
    juce::Random random (42);
    juce::AudioBuffer<float> audio (channels, length);
    for (int i = 0; i < length; ++i)
    {
        const auto sample = (float) (peakVolts * (2.0 * random.nextDouble() - 1.0));
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, sample);
    }
    return audio;
}

// The chain put together from its parts at the default controls, without
// the cabinet, with atJacks standing for what reaches the circuit.
juce::AudioBuffer<float> renderRebuiltChain (const juce::AudioBuffer<float>& input, double rate, int blockSize, JackVoltages atJacks)
{
    tovek::CircuitModel model;
    juce::dsp::Oversampling<float> oversampling (1, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampling.initProcessing ((size_t) blockSize);
    oversampling.reset();
    model.setControls (tovek::defaultControls, true);
    model.setSampleRate (4.0 * rate);

    juce::AudioBuffer<float> output (1, input.getNumSamples());
    for (int i = 0; i < input.getNumSamples(); ++i)
        output.setSample (0, i, (input.getSample (0, i) + input.getSample (1, i)) / 2.0f);

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, output.getNumSamples() - start);
        model.setControls (tovek::defaultControls, false);
        float* channel = output.getWritePointer (0, start);
        juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) n);
        auto up = oversampling.processSamplesUp (block);
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const double x = atJacks ((double) up.getSample (0, (int) i));
            up.setSample (0, (int) i, (float) (model.processSample (x, x) / 20.0));
        }
        oversampling.processSamplesDown (block);
    }
    return output;
}

struct JackCase
{
    const char* name;
    double rate;
    std::function<juce::AudioBuffer<float> (double rate, int length)> makeInput;
    JackVoltages (*expectedAtJacks) (double modelRate);
};

void PrintTo (const JackCase& c, std::ostream* os) { *os << c.name; }

class JackVoltageTest : public ::testing::TestWithParam<JackCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (JackVoltageTest, ProcessorOutputIsTheChainWithWhatReachesTheJacks)
{
    constexpr int blockSize = 256, length = 8192; // longer than the guard after a held sample
    const auto& c = GetParam();
    const auto input = c.makeInput (c.rate, length);

    TovekProcessor processor;
    setParameter (processor, "cabinet", 0.0f);
    processor.prepareToPlay (c.rate, blockSize);
    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    renderInBlocks (processor, output, blockSize);

    const auto expected = renderRebuiltChain (input, c.rate, blockSize, c.expectedAtJacks (4.0 * c.rate));
    EXPECT_TRUE (bitIdentical (output, expected, 0)) << "left differs";
    EXPECT_EQ (0, std::memcmp (output.getReadPointer (1), expected.getReadPointer (0), sizeof (float) * length)) << "right differs";
}

// Every shape within full scale, at the usual rates, and slow sines far
// louder than any instrument reach the circuit untouched.
INSTANTIATE_TEST_SUITE_P (
    Ordinary, JackVoltageTest,
    ::testing::Values (
        JackCase { "FullScaleSquareAt44k1", 44100.0, [] (double rate, int length) { return makeSquare (rate, length, 1.0); }, unchanged },
        JackCase { "FullScaleSquareAt48k", 48000.0, [] (double rate, int length) { return makeSquare (rate, length, 1.0); }, unchanged },
        JackCase { "FullScaleSquareAt96k", 96000.0, [] (double rate, int length) { return makeSquare (rate, length, 1.0); }, unchanged },
        JackCase { "FullScaleNoiseAt44k1", 44100.0, [] (double, int length) { return makeNoise (length, 1.0); }, unchanged },
        JackCase { "FullScaleNoiseAt48k", 48000.0, [] (double, int length) { return makeNoise (length, 1.0); }, unchanged },
        JackCase { "FullScaleNoiseAt96k", 96000.0, [] (double, int length) { return makeNoise (length, 1.0); }, unchanged },
        // The oversampler's filters overshoot a little: a 9.5 V sine of
        // 1 kHz stays within the bounds at the jacks, and passes bit for bit.
        JackCase { "SineJustWithinTheBounds", 44100.0, [] (double rate, int length) { return makeSine (rate, length, 9.5); }, unchanged }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

INSTANTIATE_TEST_SUITE_P (
    BeyondTheBounds, JackVoltageTest,
    ::testing::Values (
        JackCase { "Sine100kV", 44100.0, [] (double rate, int length) { return makeSine (rate, length, 1.0e5); }, heldAtTheBounds },
        // Within 10 V, but each edge changes by more than 2 V per model sample.
        JackCase { "Square5V", 48000.0, [] (double rate, int length) { return makeSquare (rate, length, 5.0); }, heldAtTheBounds },
        // Within 10 V, but beyond 3 V faster than 0.35 V per model sample.
        JackCase { "Sine8VAt10kHz", 96000.0,
                   [] (double rate, int length)
                   {
                       juce::AudioBuffer<float> audio (2, length);
                       for (int i = 0; i < length; ++i)
                           for (int c = 0; c < 2; ++c)
                               audio.setSample (c, i, (float) (8.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 10000.0 * i / rate)));
                       return audio;
                   },
                   heldAtTheBounds },
        JackCase { "Noise100kV", 48000.0, [] (double, int length) { return makeNoise (length, 1.0e5); }, heldAtTheBounds },
        // A burst of 10 ms, then notes within full scale: the guard ends a
        // tenth of a second after the burst's last held sample.
        JackCase { "BurstThenNotes", 44100.0,
                   [] (double rate, int length)
                   {
                       auto audio = makeGuitarLikeSignal (rate, length);
                       const auto burst = makeSquare (rate, 441, 5.0);
                       for (int c = 0; c < 2; ++c)
                           audio.copyFrom (c, 1000, burst, c, 0, burst.getNumSamples());
                       return audio;
                   },
                   heldAtTheBounds },
        // Infinities and NaN stay what they were, for the circuit to take as
        // silence, and the sample after them starts from silence.
        JackCase { "NonFiniteAmongLoudSamples", 44100.0,
                   [] (double rate, int length)
                   {
                       auto audio = makeSine (rate, length, 50.0);
                       audio.setSample (0, 100, std::numeric_limits<float>::infinity());
                       audio.setSample (1, 100, std::numeric_limits<float>::infinity());
                       audio.setSample (0, 400, -std::numeric_limits<float>::infinity());
                       audio.setSample (1, 400, -std::numeric_limits<float>::infinity());
                       audio.setSample (0, 700, std::numeric_limits<float>::quiet_NaN());
                       return audio;
                   },
                   heldAtTheBounds }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A new preparation starts the circuit at rest, and the change at the jacks
// counts from that rest, not from where the last loud block left off.
TEST (JackVoltageLimit, PreparingAgainStartsFromSilence)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256, length = 1000;
    const auto input = makeSine (rate, length, 1.0e5);

    TovekProcessor processor;
    setParameter (processor, "cabinet", 0.0f);
    juce::AudioBuffer<float> first, second;
    for (auto* output : { &first, &second })
    {
        processor.prepareToPlay (rate, blockSize);
        output->makeCopyOf (input);
        renderInBlocks (processor, *output, blockSize);
    }
    EXPECT_TRUE (bitIdentical (first, second, 0));
}

// Once the bounds have held a sample, the jacks stay within 3 V and 8 V per
// millisecond for a tenth of a second; then, after a step or two back to the
// input, every sample of an input within full scale passes bit for bit.
TEST (JackVoltageLimit, GuardEndsATenthOfASecondAfterTheLastHeldSample)
{
    for (const double modelRate : { 176400.0, 384000.0 })
    {
        SCOPED_TRACE (modelRate);
        tovek::JackVoltageLimiter jacks;
        jacks.reset (modelRate);
        constexpr int burst = 1000;
        const int guardSamples = (int) std::ceil (guardSeconds * modelRate);
        const double guardStep = guardVoltsPerSecond / modelRate;

        double before = 0.0;
        int firstPassed = -1;
        for (int i = 0; i < burst + 2 * guardSamples; ++i)
        {
            const double in = i < burst ? ((i / 50) % 2 == 0 ? 100.0 : -100.0)
                                        : std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / modelRate);
            const double out = jacks.process (in);
            if (i < burst + guardSamples)
            {
                ASSERT_LE (std::abs (out), loudVolts) << "sample " << i;
                ASSERT_LE (std::abs (out - before), guardStep * (1.0 + 1.0e-12)) << "sample " << i;
            }
            else if (firstPassed < 0 && out == in)
                firstPassed = i;
            else if (firstPassed >= 0)
            {
                ASSERT_EQ (out, in) << "sample " << i << " after the input passed again at " << firstPassed;
            }
            before = out;
        }
        EXPECT_GE (firstPassed, burst + guardSamples);
        EXPECT_LE (firstPassed, burst + guardSamples + 2);
    }
}

//==============================================================================
// The work an input costs, counted rather than timed: circuit evaluations
// per model sample, through the oversampler and the jack bound as the chain
// runs them, over the second half of 0.1 s (the first lets the circuit leave
// its rest). Deterministic, so it holds on any machine. Also tells whether
// the bounds held any sample of that half.
struct InputCost
{
    double evaluationsPerModelSample = 0.0;
    bool heldAtTheBounds = false;
    // Where the run left the circuit: the last jack voltage and every unknown.
    double lastJackVolts = 0.0;
    std::vector<double> finalUnknowns;
};

InputCost measureCost (const juce::AudioBuffer<float>& input, double rate)
{
    constexpr int blockSize = 256;
    auto model = std::make_unique<tovek::CircuitModel>(); // large: keep it off the stack
    model->setControls (tovek::defaultControls, true);
    model->setSampleRate (4.0 * rate);
    tovek::CircuitModelTestAccess access (*model);
    tovek::JackVoltageLimiter jacks;
    jacks.reset (4.0 * rate);
    juce::dsp::Oversampling<float> oversampling (1, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampling.initProcessing ((size_t) blockSize);

    juce::AudioBuffer<float> mono (1, input.getNumSamples());
    mono.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    double evaluations = 0.0, counted = 0.0, bounded = 0.0;
    bool held = false;
    for (int start = 0; start < mono.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, mono.getNumSamples() - start);
        float* channel = mono.getWritePointer (0, start);
        juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) n);
        auto up = oversampling.processSamplesUp (block);
        const bool counting = start >= mono.getNumSamples() / 2;
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const double in = up.getSample (0, (int) i);
            const double x = jacks.process (in);
            const auto report = access.advanceSample (x, x);
            bounded = heldWithinTheBounds (in, bounded);
            if (counting)
            {
                evaluations += report.circuitEvaluations;
                counted += 1.0;
                held = held || bounded != in;
            }
        }
    }
    const std::vector<double> finalUnknowns (std::begin (access.unknowns()), std::end (access.unknowns()));
    return { evaluations / counted, held, access.input1(), finalUnknowns };
}

// An input far beyond any instrument, for the cost and the stall tests.
struct LoudInput
{
    const char* name;
    std::function<juce::AudioBuffer<float> (double rate, int length)> makeInput;
};

void PrintTo (const LoudInput& c, std::ostream* os) { *os << c.name; }

class LoudInputCostTest : public ::testing::TestWithParam<LoudInput>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// Held at the jacks none of these costs more than about 1.1 times as much as
// a 5 V sine of 1 kHz at the same rate. At 48 kHz, unbounded, the loudest
// cost 12 to 280 times as much, and held at 20 V alone still 11 to 18 times;
// the hard edges just beyond the bounds cost up to 25 times as much held
// within the bounds' amplitude and steps alone, without the guard.
//
// The bounds count per model sample, so at 96 kHz they pass swings twice as
// fast as at 48 kHz: a 5 V sine of 3 kHz is beyond them at 48 kHz but not at
// 96 kHz, and there it costs what an input within the bounds costs, as
// untouched full-scale squares do. Such a case is left out at that rate.
TEST_P (LoudInputCostTest, CostsAtMostTwiceA5VSine)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int length = (int) (rate / 10.0);
        const auto reference = measureCost (makeSine (rate, length, 5.0, 1), rate);
        const auto loud = measureCost (GetParam().makeInput (rate, length), rate);
        if (rate == 96000.0 && ! loud.heldAtTheBounds)
            continue;
        EXPECT_TRUE (loud.heldAtTheBounds) << "the case is not beyond the bounds";
        EXPECT_LE (loud.evaluationsPerModelSample, 2.0 * reference.evaluationsPerModelSample)
            << "a 5 V sine of 1 kHz takes " << reference.evaluationsPerModelSample << " evaluations per model sample";
    }
}

INSTANTIATE_TEST_SUITE_P (
    FarBeyondAnyInstrument, LoudInputCostTest,
    ::testing::Values (
        LoudInput { "Sine100V", [] (double rate, int length) { return makeSine (rate, length, 100.0, 1); } },
        LoudInput { "Sine100kV", [] (double rate, int length) { return makeSine (rate, length, 1.0e5, 1); } },
        LoudInput { "Square5V", [] (double rate, int length) { return makeSquare (rate, length, 5.0, 1); } },
        LoudInput { "Square100kV", [] (double rate, int length) { return makeSquare (rate, length, 1.0e5, 1); } },
        LoudInput { "Noise100kV", [] (double, int length) { return makeNoise (length, 1.0e5, 1); } },
        // Just beyond the bounds: hard edges and fast swings that the
        // amplitude and step bounds pass nearly whole.
        LoudInput { "Square2V5At3kHz", [] (double rate, int length) { return makeSquare (rate, length, 2.5, 1, 3000.0); } },
        LoudInput { "Square3VAt2kHz", [] (double rate, int length) { return makeSquare (rate, length, 3.0, 1, 2000.0); } },
        LoudInput { "Square3V5At2kHz", [] (double rate, int length) { return makeSquare (rate, length, 3.5, 1, 2000.0); } },
        LoudInput { "Sine5VAt3kHz", [] (double rate, int length) { return makeSine (rate, length, 5.0, 1, 3000.0); } },
        LoudInput { "Sine7VAt2kHz", [] (double rate, int length) { return makeSine (rate, length, 7.0, 1, 2000.0); } },
        LoudInput { "Sine15VAt2kHz", [] (double rate, int length) { return makeSine (rate, length, 15.0, 1, 2000.0); } },
        LoudInput { "Noise5V", [] (double, int length) { return makeNoise (length, 5.0, 1); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
class SustainedInputTest : public ::testing::TestWithParam<LoudInput>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// 0.2 s of input through the processor, the cabinet off. Left unbounded,
// nearly every model sample of these exhausts the Newton iteration, and a
// render took some 90 times the input's length. The processor hands the
// circuit what the chain measured above hands it, to the last bit of the
// circuit's state, so that chain's count of the work is the processor's: at
// most twice a 5 V sine's, on any machine however busy.
TEST_P (SustainedInputTest, ReachesTheCircuitAsBoundedAndCostsAtMostTwiceA5VSine)
{
    constexpr double rate = 48000.0;
    constexpr int length = 9600;
    constexpr int blockSize = 256;
    const auto input = GetParam().makeInput (rate, length);

    auto processor = std::make_unique<TovekProcessor>();
    TovekProcessorTestAccess::useBaselineBuild (*processor);
    setParameter (*processor, "cabinet", 0.0f);
    processor->prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> audio (2, length);
    for (int channel = 0; channel < 2; ++channel)
        audio.copyFrom (channel, 0, input, 0, 0, length);
    renderInBlocks (*processor, audio, blockSize);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (channel, i))) << "channel " << channel << ", sample " << i;

    const auto bounded = measureCost (input, rate);
    EXPECT_TRUE (bounded.heldAtTheBounds) << "the case is not beyond the bounds";

    auto model = std::make_unique<tovek::CircuitModel> (TovekProcessorTestAccess::circuit (*processor));
    tovek::CircuitModelTestAccess access (*model);
    EXPECT_EQ (access.input1(), bounded.lastJackVolts);
    EXPECT_EQ (std::vector<double> (std::begin (access.unknowns()), std::end (access.unknowns())), bounded.finalUnknowns)
        << "the processor's circuit went another way than the bounded chain's";

    const auto reference = measureCost (makeSine (rate, length, 5.0, 1), rate);
    EXPECT_LE (bounded.evaluationsPerModelSample, 2.0 * reference.evaluationsPerModelSample)
        << "a 5 V sine of 1 kHz takes " << reference.evaluationsPerModelSample << " evaluations per model sample";
}

INSTANTIATE_TEST_SUITE_P (
    FarBeyondAnyInstrument, SustainedInputTest,
    ::testing::Values (
        LoudInput { "Sine100kV", [] (double rate, int length) { return makeSine (rate, length, 1.0e5, 1); } },
        LoudInput { "Square100kV", [] (double rate, int length) { return makeSquare (rate, length, 1.0e5, 1); } },
        // What a broken plug-in before this one might send.
        LoudInput { "Noise100kV",
                    [] (double, int length) { return makeNoise (length, 1.0e5, 1); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
