// The offline host, run as a program the way tests and scripts use it.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using namespace tovek::testing;

struct HostRun
{
    int exitCode = -1;
    juce::String output; // the streams asked for: stdout and stderr together by default
};

HostRun runHost (const juce::StringArray& arguments,
                 int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    juce::StringArray command (TOVEK_RENDER_PATH);
    command.addArray (arguments);

    juce::ChildProcess process;
    HostRun run;
    if (! process.start (command, streams))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

class OfflineHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tovek-host-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
        input = folder.getChildFile ("guitar.wav");
        ASSERT_TRUE (writeWav (input, makeGuitarLikeSignal (44100.0, 4410), 44100.0));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder, input;
};

TEST_F (OfflineHostTest, RendersTheSameAsTheProcessorInProcess)
{
    const auto output = folder.getChildFile ("out.wav");
    const auto run = runHost ({ input.getFullPathName(), output.getFullPathName(), "--block", "64",
                                "--set", "ch1Volume=0.8", "--set", "outputTrim=-3", "--set", "jack1=1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("latency 61")) << run.output;

    double rate = 0.0;
    const auto rendered = readWav (output, &rate);
    EXPECT_EQ (rate, 44100.0);
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), 4410);

    // The same settings in this process, with the built-in cabinet.
    TovekProcessor processor;
    setParameter (processor, "ch1Volume", 0.8f);
    setParameter (processor, "outputTrim", -3.0f);
    setParameter (processor, "jack1", 1.0f);
    processor.prepareToPlay (44100.0, 64);
    auto expected = makeGuitarLikeSignal (44100.0, 4410);
    renderInBlocks (processor, expected, 64);

    EXPECT_TRUE (bitIdentical (rendered, expected, 0));
    EXPECT_TRUE (bitIdentical (rendered, expected, 1));
}

TEST_F (OfflineHostTest, AlignRemovesTheLatencyAndKeepsTheLength)
{
    const auto plain = folder.getChildFile ("plain.wav");
    const auto aligned = folder.getChildFile ("aligned.wav");
    ASSERT_EQ (runHost ({ input.getFullPathName(), plain.getFullPathName(), "--set", "cabinet=0" }).exitCode, 0);
    const auto run = runHost ({ input.getFullPathName(), aligned.getFullPathName(), "--set", "cabinet=0", "--align" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("latency 61 samples (removed)")) << run.output;

    const auto plainAudio = readWav (plain);
    const auto alignedAudio = readWav (aligned);
    ASSERT_EQ (alignedAudio.getNumSamples(), 4410);
    for (int i = 0; i + 61 < 4410; ++i)
        ASSERT_EQ (alignedAudio.getSample (0, i), plainAudio.getSample (0, i + 61)) << i;
}

TEST_F (OfflineHostTest, MonoInputGivesMonoOutputWithATailAndALoadedImpulse)
{
    const auto monoInput = folder.getChildFile ("mono.wav");
    ASSERT_TRUE (writeWav (monoInput, makeGuitarLikeSignal (48000.0, 2400, 1), 48000.0));
    const auto impulse = folder.getChildFile ("cab.wav");
    ASSERT_TRUE (writeWav (impulse, makeStereoImpulse(), 48000.0));
    const auto output = folder.getChildFile ("mono-out.wav");

    const auto run = runHost ({ monoInput.getFullPathName(), output.getFullPathName(), "--ir", impulse.getFullPathName(),
                                "--tail", "0.05", "--set", "cabinet=1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("cab.wav")) << run.output;

    const auto rendered = readWav (output);
    EXPECT_EQ (rendered.getNumChannels(), 1);
    EXPECT_EQ (rendered.getNumSamples(), 2400 + 2400);
    EXPECT_GT (rendered.getMagnitude (0, 0, rendered.getNumSamples()), 1.0e-3f);
}

TEST_F (OfflineHostTest, BadArgumentsAndFilesFailWithAClearMessage)
{
    const auto output = folder.getChildFile ("never.wav").getFullPathName();
    const auto notAudio = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));

    struct Case { juce::StringArray arguments; const char* message; };
    const Case cases[] = {
        { {}, "usage" },
        { { input.getFullPathName() }, "expected an input and an output file" },
        { { input.getFullPathName(), output, "--block", "0" }, "--block wants a whole number" },
        { { input.getFullPathName(), output, "--block", "12x" }, "--block wants a whole number" },
        { { input.getFullPathName(), output, "--set", "ch1Volume" }, "--set wants ID=VALUE" },
        { { input.getFullPathName(), output, "--set", "ch1Volume=nan" }, "--set wants ID=VALUE" },
        { { input.getFullPathName(), output, "--set", "volume=0.5" }, "unknown parameter \"volume\"" },
        { { input.getFullPathName(), output, "--set", "outputTrim=20" }, "outside" },
        { { input.getFullPathName(), output, "--wobble", "1" }, "unknown option --wobble" },
        { { input.getFullPathName(), output, "--helpme" }, "unknown option --helpme" },
        { { input.getFullPathName(), output, "--tail" }, "--tail needs a value" },
        { { folder.getChildFile ("missing.wav").getFullPathName(), output }, "cannot read" },
        { { notAudio.getFullPathName(), output }, "cannot read" },
        { { input.getFullPathName(), output, "--ir", notAudio.getFullPathName() }, "Could not read this impulse response audio file." },
        { { input.getFullPathName(), folder.getChildFile ("no/such/folder/out.wav").getFullPathName() }, "cannot write" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runHost (c.arguments);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
    EXPECT_FALSE (juce::File (output).exists());
}

// A named pipe given as the impulse response, which no program writes to:
// the host must refuse it and end, not wait for a writer. The host is given a
// time bound and killed if it outlives it.
TEST_F (OfflineHostTest, NamedPipeAsImpulseResponseFailsAtOnce)
{
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto output = folder.getChildFile ("never.wav");

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { TOVEK_RENDER_PATH, input.getFullPathName(), output.getFullPathName(),
                                                    "--ir", pipe.getFullPathName() }));
    const bool ended = process.waitForProcessToFinish (20000);
    if (! ended)
        process.kill();

    ASSERT_TRUE (ended) << "the host waited on the pipe";
    EXPECT_NE (process.getExitCode(), 0u);
    EXPECT_TRUE (process.readAllProcessOutput().contains ("Could not read this impulse response audio file."));
    EXPECT_FALSE (output.exists());
}

TEST_F (OfflineHostTest, HelpPrintsTheUsageToStdoutAndSucceeds)
{
    const auto output = folder.getChildFile ("never.wav");
    const juce::StringArray requests[] = {
        { "--help" },
        { "-h" },
        { input.getFullPathName(), output.getFullPathName(), "--help" },
        { "-h", input.getFullPathName(), output.getFullPathName(), "--wobble" },
    };

    for (const auto& arguments : requests)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto toStdout = runHost (arguments, juce::ChildProcess::wantStdOut);
        EXPECT_EQ (toStdout.exitCode, 0);
        EXPECT_TRUE (toStdout.output.startsWith ("usage: tovek_render INPUT.wav OUTPUT.wav")) << toStdout.output;

        const auto toStderr = runHost (arguments, juce::ChildProcess::wantStdErr);
        EXPECT_EQ (toStderr.exitCode, 0);
        EXPECT_TRUE (toStderr.output.isEmpty()) << toStderr.output;
    }
    EXPECT_FALSE (output.exists());
}

} // namespace
