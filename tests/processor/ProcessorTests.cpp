// The processor as the framework and the host see it: its fixed answers, the
// seventeen parameters, the accepted bus layouts and the reported latency.

#include "AddressSpaceLimit.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace tovek::testing;

// Every test in this file derives from this fixture, including the latency suite and the
// out-of-memory death test, so the framework is initialised before any processor is built and shut
// down only after it is destroyed.
class ProcessorTest : public ::testing::Test
{
protected:
    // A member rather than a local, so it is constructed before the test body runs and destroyed
    // after every local of the body, processors included.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (ProcessorTest, FreshInstanceGivesTheFixedAnswers)
{
    // createPluginFilter is the factory a host calls. The cast checks that it hands out this
    // processor class, and ASSERT ends the test on null so no later line dereferences it.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<TovekProcessor*> (processor.get()), nullptr);

    // The name, zero latency before any preparation, and a single program are answers a host reads
    // before it prepares anything.
    EXPECT_EQ (processor->getName(), "Zarvo Tovek");
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    // Index 7 lies beyond the single program, yet the name is the same, so the answer does not
    // depend on the index asked for.
    EXPECT_EQ (processor->getProgramName (7), "Default");
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_FALSE (processor->supportsMPE());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    // An infinite tail tells the host that output may go on indefinitely after the input stops.
    EXPECT_EQ (processor->getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE (processor->hasEditor());
    // None of the seventeen parameters is offered to the host as a bypass.
    EXPECT_EQ (processor->getBypassParameter(), nullptr);

    // ASSERT, not EXPECT: getBus (…, 0) below would return null if the bus were missing, and the
    // test would then dereference it.
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabled());

    // Programs are fixed: neither call may change what is reported.
    processor->setCurrentProgram (3);
    // Index 3 is out of range and the rename targets the only program; afterwards the processor
    // must still report program 0 named "Default".
    processor->changeProgramName (0, "Renamed");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
}

// Groups the rows by the parameter class and range that the layout test checks: knob and trim are
// both floats but with different ranges, toggle is a bool, jack is a choice.
enum class Kind { knob, toggle, jack, trim };

// One parameter as the host must see it, in the position it holds in the table below.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float defaultValue; // raw: knob 0..1, switch 0/1, jack item index, trim in dB
};

// The order here is the order the host must see.
const ParameterRow parameterTable[] = {
    { "ch1Volume", "Channel 1 Volume", Kind::knob, 0.5f },
    { "ch1Bass", "Channel 1 Bass", Kind::knob, 0.5f },
    { "ch1Treble", "Channel 1 Treble", Kind::knob, 0.5f },
    { "ch2Volume", "Channel 2 Volume", Kind::knob, 0.5f },
    { "ch2Bass", "Channel 2 Bass", Kind::knob, 0.5f },
    { "ch2Treble", "Channel 2 Treble", Kind::knob, 0.5f },
    { "brilliance", "Brilliance", Kind::toggle, 0.0f },
    { "standby", "Standby", Kind::toggle, 0.0f },
    { "tremSpeed", "Tremolo Speed", Kind::knob, 0.5f },
    { "tremIntensity", "Tremolo Intensity", Kind::knob, 0.0f },
    { "tunerOn", "Tuner On", Kind::toggle, 0.0f },
    { "tunerVolume", "Tuner Volume", Kind::knob, 0.5f },
    { "tunerFrequency", "Tuner Frequency", Kind::knob, 0.5f },
    { "jack1", "Channel 1 Jack", Kind::jack, 0.0f },
    { "jack2", "Channel 2 Jack", Kind::jack, 0.0f },
    { "outputTrim", "Output Trim (not on schematic)", Kind::trim, 0.0f },
    { "cabinet", "Cabinet (not on schematic)", Kind::toggle, 1.0f },
};

// Walks the processor's parameters by index against the table, so the order, ids, names, classes,
// ranges and defaults must match row for row.
TEST_F (ProcessorTest, ParametersFollowTheLayoutTableInOrder)
{
    TovekProcessor processor;
    const auto& parameters = processor.getParameters();
    // The sizes are checked first so that indexing parameterTable with i further down can never
    // run past its end.
    ASSERT_EQ (parameters.size(), (int) std::size (parameterTable));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = parameterTable[i];
        // Puts the row's id into every failure message from this iteration.
        SCOPED_TRACE (row.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // A maximum length of 100 is far above the longest name, "Output Trim (not on schematic)",
        // so none is shortened.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());

        const auto& range = ranged->getNormalisableRange();
        switch (row.kind)
        {
            case Kind::knob:
            case Kind::trim:
            {
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                const bool trim = row.kind == Kind::trim;
                // Trim spans -24 to +12 dB in 0.01 dB steps; knobs span 0 to 1 in steps of 0.0001.
                // Exact float comparisons work because the processor builds its ranges from the
                // same literals.
                EXPECT_EQ (range.start, trim ? -24.0f : 0.0f);
                EXPECT_EQ (range.end, trim ? 12.0f : 1.0f);
                EXPECT_EQ (range.interval, trim ? 0.01f : 0.0001f);
                EXPECT_EQ (range.skew, 1.0f);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            }
            case Kind::toggle:
                ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;
            case Kind::jack:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                // The raw value of a jack is the item index 0 to 2, so the default 0 selects item
                // "1".
                EXPECT_EQ (choice->choices, juce::StringArray ({ "1", "2", "3" }));
                break;
            }
        }

        // A fresh instance holds the defaults, as raw values and as defaults.
        EXPECT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
        // The default is stored normalised; converting it back must give the raw default. For
        // trim, 0 dB normalises to 24 / 36 ≈ 0.667, which converts back to 0.
        EXPECT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
    }
}

// tovek::parameterIndex maps each circuit control to its parameter position, and the mapping must
// be the identity for the first controlCount parameters. The loop indexes this file's table with
// c, so controlCount must not exceed its 17 rows. The processor's own tovek::parameterTable must
// agree on every id.
TEST_F (ProcessorTest, TheFirstFifteenParametersDriveTheCircuitControlsInTheirOrder)
{
    for (int c = 0; c < tovek::controlCount; ++c)
    {
        SCOPED_TRACE (parameterTable[c].id);
        // The loop counter is cast to the control enum, so control index c is asked for directly.
        const int index = tovek::parameterIndex ((tovek::control::Index) c);
        ASSERT_EQ (index, c);
        EXPECT_STREQ (tovek::parameterTable[(size_t) index].id, parameterTable[c].id);
    }
    // The two targets outside the circuit must resolve to the last two parameters, outputTrim and
    // cabinet.
    EXPECT_STREQ (tovek::parameterTable[(size_t) tovek::parameterIndex (tovek::ParameterTarget::outputTrim)].id, "outputTrim");
    EXPECT_STREQ (tovek::parameterTable[(size_t) tovek::parameterIndex (tovek::ParameterTarget::cabinet)].id, "cabinet");
}

TEST_F (ProcessorTest, HostValuesSnapToTheParameterSteps)
{
    TovekProcessor processor;
    struct Case { const char* id; float normalised; float expectedRaw; };
    const Case cases[] = {
        { "ch1Volume", 0.123456f, 0.1235f },
        { "tremIntensity", 0.99996f, 1.0f },
        { "outputTrim", 0.77777f, 4.0f },     // -24 + 36 x 0.77777 = 3.99972 dB
        { "outputTrim", 0.0139f, -23.5f },    // -23.4996 dB
        { "jack2", 0.6f, 1.0f },              // item indices, not jack numbers
        { "jack1", 1.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised, 6));
        // setValueNotifyingHost is the path a host's automation takes, so snapping is tested there
        // and not only by converting the range.
        processor.parameters.getParameter (c.id)->setValueNotifyingHost (c.normalised);
        // A tolerance of 1e-5 absorbs the float error in the snapped value, such as 4.0 dB reached
        // through -24 + 36 × 0.77777.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.expectedRaw, 1.0e-5);
    }
}

// One layout offered to the processor: a single input and output bus, and whether the processor
// should take it.
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

// Mono or stereo on either side, in all four combinations, is accepted; disabled buses, surround
// layouts, LCR and discrete channels are refused.
TEST_F (ProcessorTest, AcceptsMonoAndStereoOnEachSideAndNothingElse)
{
    using Set = juce::AudioChannelSet;
    const LayoutCase cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), true },
        { "stereo/mono", Set::stereo(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "disabled input", Set::disabled(), Set::stereo(), false },
        { "disabled output", Set::stereo(), Set::disabled(), false },
        { "5.1 input", Set::create5point1(), Set::stereo(), false },
        { "5.1 output", Set::stereo(), Set::create5point1(), false },
        { "LCR output", Set::mono(), Set::createLCR(), false },
        { "two discrete channels", Set::discreteChannels (2), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor for each case, so a layout accepted in an earlier case cannot become
        // the fallback a later refusal is checked against.
        TovekProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        // Both the query and the actual change must give the same answer for every case.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (processor.setBusesLayout (layout), c.accepted);

        // A refused layout leaves the previous one in place.
        const auto& expectedIn = c.accepted ? c.input : Set::stereo();
        const auto& expectedOut = c.accepted ? c.output : Set::stereo();
        // After a refusal both buses must still hold their stereo defaults, and after an
        // acceptance they hold exactly the offered sets.
        EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), expectedIn);
        EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), expectedOut);
    }
}

// Counts only the change notifications that flag a latency change, so the latency test can tell
// whether the host was told more than once.
class LatencyListener : public juce::AudioProcessorListener
{
public:
    // Parameter changes do not concern the latency test and are ignored.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyNotifications;
    }
    // Starts at zero for each listener; read directly by the test after each preparation.
    int latencyNotifications = 0;
};

// A host may ask for blocks larger than memory can hold. Run in a child
// process with its address space capped: the preparation must throw nothing
// into the host, leave the processor silent, and a later preparation that
// fits must bring the sound back.
TEST_F (ProcessorTest, APreparationThatRunsOutOfMemoryThrowsNothingAndLeavesItSilent)
{
    // The threadsafe style runs the child as a fresh copy of the test program instead of forking
    // this one mid-test, so the fixture's initialisation is repeated in the child.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The child caps its address space at its current use plus 256 MiB, asks for a block far too
    // large, then removes the cap again. It plays a tone while unprepared and again after a normal
    // preparation. It exits 0 only when nothing was thrown, the unprepared block was silent and
    // some later block exceeded 0.01; the stderr line records which part failed.
    EXPECT_EXIT (
        {
            TovekProcessor processor;
            juce::MidiBuffer midi;

            rlimit limit {};
            getrlimit (RLIMIT_AS, &limit);
            const rlim_t unlimited = limit.rlim_cur;
            limit.rlim_cur = addressSpaceInUse() + ((rlim_t) 256 << 20);
            setrlimit (RLIMIT_AS, &limit);

            bool threw = false;
            try
            {
                // 1 << 28 samples is 268,435,456 floats, four bytes each, so 1 GiB for one
                // channel, four times the 256 MiB of headroom.
                processor.prepareToPlay (48000.0, 1 << 28); // a gigabyte for the mono buffer alone
            }
            catch (...)
            {
                // Any exception counts as a failure, since none may reach the host.
                threw = true;
            }

            limit.rlim_cur = unlimited;
            setrlimit (RLIMIT_AS, &limit);

            juce::AudioBuffer<float> block (2, 512);
            const auto playTone = [&]
            {
                // The tone is written afresh on every call because processBlock replaces the
                // buffer's contents in place. It is a sine of amplitude 0.5 at 0.0575 radians per
                // sample on both channels.
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 512; ++n)
                        block.setSample (c, n, 0.5f * std::sin (0.0575f * (float) n));
                // The MIDI buffer stays empty; the processor takes no MIDI.
                processor.processBlock (block, midi);
                // getMagnitude is the peak absolute sample over both channels, so 0 means the
                // whole block came out silent.
                return block.getMagnitude (0, 512);
            };

            const bool silentWhileUnprepared = playTone() == 0.0f;
            processor.prepareToPlay (48000.0, 512);
            float loudest = 0.0f;
            for (int i = 0; i < 20; ++i)
                loudest = juce::jmax (loudest, playTone());

            std::fprintf (stderr, "threw %d, silent while unprepared %d, loudest after %g\n", (int) threw,
                          (int) silentWhileUnprepared, (double) loudest);
            std::_Exit (! threw && silentWhileUnprepared && loudest > 0.01f ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// The same fixture, run once for each host sample rate given at instantiation.
class LatencyTest : public ProcessorTest, public ::testing::WithParamInterface<double>
{
};

// The latency must be 61 whole samples at every rate, reported with one notification on the first
// preparation.
TEST_P (LatencyTest, PreparationReportsTheOversamplersWholeSampleLatencyOnce)
{
    TovekProcessor processor;
    LatencyListener listener;
    processor.addListener (&listener);

    // The first preparation changes the latency from 0 to 61, which is the single notification
    // expected.
    processor.prepareToPlay (GetParam(), 512);
    EXPECT_EQ (processor.getLatencySamples(), 61);
    EXPECT_EQ (listener.latencyNotifications, 1);

    // Same latency at another block size: the host is not told again.
    processor.prepareToPlay (GetParam(), 64);
    // The count stays at 1: a preparation that leaves the latency unchanged must not notify.
    EXPECT_EQ (processor.getLatencySamples(), 61);
    EXPECT_EQ (listener.latencyNotifications, 1);

    // Releasing resources does not reset the reported latency to 0.
    processor.releaseResources();
    EXPECT_EQ (processor.getLatencySamples(), 61);
    // The listener is declared after the processor and so is destroyed first; removing it here
    // keeps the processor from holding a dangling listener while it is destroyed.
    processor.removeListener (&listener);
}

// Three common rates; the latency must be the same 61 samples at each.
INSTANTIATE_TEST_SUITE_P (HostRates, LatencyTest, ::testing::Values (44100.0, 48000.0, 96000.0));

} // namespace
