// The offline host, run as a program the way tests and scripts use it.

#include "ProcessorTestSupport.h"
#include "RenderHostRun.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <csignal>
#include <functional>
#include <sys/types.h>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
using namespace tovek::testing;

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

    // The names in the folder, hidden ones included, sorted.
    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    // A 16-bit mono WAV file holding `samples` samples whose header declares
    // `declaredBytes` of them: the 44-byte header and the data, nothing else.
    juce::File pcmWavDeclaring (const juce::String& name, int samples, juce::uint32 declaredBytes)
    {
        juce::MemoryOutputStream bytes;
        bytes.write ("RIFF", 4);
        bytes.writeInt (36 + 2 * samples);
        bytes.write ("WAVEfmt ", 8);
        bytes.writeInt (16);
        bytes.writeShort (1); // PCM
        bytes.writeShort (1);
        bytes.writeInt (44100);
        bytes.writeInt (2 * 44100);
        bytes.writeShort (2);
        bytes.writeShort (16);
        bytes.write ("data", 4);
        bytes.writeInt ((int) declaredBytes);
        for (int i = 0; i < samples; ++i)
            bytes.writeShort ((short) (3000.0 * std::sin (0.06 * i)));

        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getDataSize());
        return file;
    }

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

    // A header whose channel count is damaged: frames too wide for the
    // framework's reader, which would loop for ever on them.
    const auto wide = folder.getChildFile ("wide.wav");
    const auto wideBytes = tovek::testing::manyChannelPcmBytes (false, 2881, 16);
    ASSERT_TRUE (wide.replaceWithData (wideBytes.getData(), wideBytes.getSize()));

    // Format fields the framework's decoder does not read as they say: a rate
    // of -1 it divides by (the process would end), 64-bit floats and integers
    // it skips, a compression it does not decode.
    const auto fields = [&] (const char* name, bool aiff, int bits, juce::int64 rate, int formatTag, const char* compression,
                             std::optional<juce::int64> byteRate = {}, std::optional<int> blockAlign = {})
    {
        tovek::testing::PcmFields f;
        f.aiff = aiff;
        f.bits = bits;
        f.rate = rate;
        f.formatTag = formatTag;
        f.compression = compression;
        f.byteRate = byteRate;
        f.blockAlign = blockAlign;
        f.data.setSize (512, true);
        static_cast<juce::uint8*> (f.data.getData())[1] = 0x40;
        const auto file = folder.getChildFile (name);
        const auto bytes = tovek::testing::pcmFileBytes (f);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file.getFullPathName();
    };
    const auto divides = fields ("divides.wav", false, 65, -1, 1, nullptr, -2147483648ll, 2);
    const auto doubles = fields ("double.wav", false, 64, 48000, 3, nullptr);
    const auto ulaw = fields ("ulaw.aiff", true, 8, 48000, 1, "ulaw");
    const auto longInts = fields ("long.aiff", true, 64, 48000, 1, nullptr);

    // A header that declares 2 GHz: rendered, it would take 13 GB.
    const auto fast = folder.getChildFile ("fast.wav");
    ASSERT_TRUE (writeWav (fast, makeGuitarLikeSignal (48000.0, 256, 1), 2.0e9, 16));

    // Two symbolic links that lead to each other.
    const auto loop = folder.getChildFile ("loop-a.wav").getFullPathName();
    ASSERT_EQ (::symlink ("loop-b.wav", loop.toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("loop-a.wav", folder.getChildFile ("loop-b.wav").getFullPathName().toRawUTF8()), 0);

    // Status 2: the command line itself is wrong; 1: what it names cannot be rendered.
    struct Case { juce::StringArray arguments; juce::String message; int status; };
    const Case cases[] = {
        { {}, "usage", 2 },
        { { input.getFullPathName() }, "expected an input and an output file", 2 },
        { { input.getFullPathName(), output, "--block", "0" }, "--block wants a whole number", 2 },
        { { input.getFullPathName(), output, "--block", "12x" }, "--block wants a whole number", 2 },
        // Only decimal numbers: strtod alone would take hexadecimal ones.
        { { input.getFullPathName(), output, "--block", "0x400" }, "--block wants a whole number from 1 to 1048576, not \"0x400\"", 2 },
        { { input.getFullPathName(), output, "--tail", "0x1p3" }, "--tail wants seconds from 0 to 600, not \"0x1p3\"", 2 },
        { { input.getFullPathName(), output, "--set", "outputTrim=-0x1p3" }, "--set wants ID=VALUE with a finite number, not \"outputTrim=-0x1p3\"", 2 },
        { { input.getFullPathName(), output, "--set", "ch1Volume=.5." }, "--set wants ID=VALUE", 2 },
        { { input.getFullPathName(), output, "--tail", "1e" }, "--tail wants seconds", 2 },
        { { input.getFullPathName(), output, "--set", "ch1Volume" }, "--set wants ID=VALUE", 2 },
        { { input.getFullPathName(), output, "--set", "ch1Volume=nan" }, "--set wants ID=VALUE", 2 },
        { { input.getFullPathName(), output, "--set", "volume=0.5" }, "unknown parameter \"volume\"", 1 },
        { { input.getFullPathName(), output, "--set", "outputTrim=20" }, "outside", 1 },
        { { input.getFullPathName(), output, "--set", "brilliance=0.6" }, "\"brilliance\" takes only 0 or 1, not 0.6", 1 },
        { { input.getFullPathName(), output, "--set", "jack1=1.4" }, "\"jack1\" takes only 0, 1 or 2, not 1.4", 1 },
        // Checked and quoted as typed, not as the nearest float.
        { { input.getFullPathName(), output, "--set", "jack1=1.0000001" }, "\"jack1\" takes only 0, 1 or 2, not 1.0000001", 1 },
        { { input.getFullPathName(), output, "--set", "outputTrim=-24.000001" }, "value -24.000001 for \"outputTrim\" is outside -24 to 12", 1 },
        { { input.getFullPathName(), output, "--set", "outputTrim=12.00000001" }, "value 12.00000001 for \"outputTrim\" is outside -24 to 12", 1 },
        { { input.getFullPathName(), output, "--wobble", "1" }, "unknown option --wobble", 2 },
        { { input.getFullPathName(), output, "--helpme" }, "unknown option --helpme", 2 },
        { { input.getFullPathName(), output, "-x" }, "unknown option -x", 2 },
        { { "-block", "64", input.getFullPathName(), output }, "unknown option -block", 2 },
        { { input.getFullPathName(), "-" }, "unknown option -", 2 },
        { { input.getFullPathName(), "newdir/" }, "the output \"newdir/\" ends in '/', the name of a directory", 2 },
        { { input.getFullPathName(), folder.getFullPathName() + "/" }, "ends in '/', the name of a directory", 2 },
        { { input.getFullPathName(), output, "--tail" }, "--tail needs a value", 2 },
        { { folder.getChildFile ("missing.wav").getFullPathName(), output }, "cannot read", 1 },
        { { notAudio.getFullPathName(), output }, "cannot read", 1 },
        { { wide.getFullPathName(), output }, "cannot read", 1 },
        { { loop, output }, "cannot read \"" + loop + "\": too many levels of symbolic links", 1 },
        { { input.getFullPathName(), output, "--ir", loop }, "cannot read \"" + loop + "\": too many levels of symbolic links", 1 },
        { { divides, output }, "cannot read \"" + divides + "\" as an audio file: 65-bit integer samples are not read", 1 },
        { { doubles, output }, "64-bit float samples are not read", 1 },
        { { ulaw, output }, "AIFC compression 'ulaw' is not read", 1 },
        { { longInts, output }, "64-bit integer samples are not read", 1 },
        { { fast.getFullPathName(), output }, "declares a sample rate of 2000000000 Hz; the highest rendered is 768000 Hz", 1 },
        { { input.getFullPathName(), output, "--ir", divides }, "Could not read this impulse response audio file.", 1 },
        { { input.getFullPathName(), output, "--ir", notAudio.getFullPathName() }, "Could not read this impulse response audio file.", 1 },
        { { input.getFullPathName(), folder.getChildFile ("no/such/folder/out.wav").getFullPathName() }, "cannot write", 1 },
    };

    // In the test's folder: a word taken for a file name lands there.
    HostRunOptions options;
    options.workingDirectory = folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runHost (c.arguments, options);
        EXPECT_EQ (run.exitCode, c.status);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
    EXPECT_FALSE (juce::File (output).exists());
    EXPECT_FALSE (folder.getChildFile ("newdir").exists());
}

// A named pipe given as the impulse response, which no program writes to:
// the host must refuse it and end, not wait for a writer. The host is given a
// time bound and killed if it outlives it.
TEST_F (OfflineHostTest, NamedPipeAsImpulseResponseFailsAtOnce)
{
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto output = folder.getChildFile ("never.wav");

    HostRunOptions options;
    options.timeoutMs = 20000;
    const auto run = runHost ({ input.getFullPathName(), output.getFullPathName(), "--ir", pipe.getFullPathName() }, options);

    ASSERT_FALSE (run.timedOut) << "the host waited on the pipe";
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("Could not read this impulse response audio file.")) << run.output;
    EXPECT_EQ (namesInFolder().joinIntoString (" "), "guitar.wav pipe.wav");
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

// The reader trusts a header's length: a file that declares more audio than
// it holds would be rendered padded with silence, or, declaring 4 GB in 244
// bytes, take gigabytes and hours. The time bound turns that into a failure.
TEST_F (OfflineHostTest, InputDeclaringMoreThanItHoldsIsRefused)
{
    const auto output = folder.getChildFile ("never.wav");
    const auto cut = folder.getChildFile ("cut.wav");
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE (input.loadFileAsData (whole));
        ASSERT_TRUE (cut.replaceWithData (whole.getData(), whole.getSize() / 2));
    }

    struct Case { const char* name; juce::File file; };
    const Case cases[] = {
        { "244 bytes declaring 4 GB", pcmWavDeclaring ("huge.wav", 100, 0xffffffffu) },
        { "declaring ten times what it holds", pcmWavDeclaring ("tenfold.wav", 100, 2000) },
        { "a float file cut in half", cut },
    };
    ASSERT_EQ (cases[0].file.getSize(), 244);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostRunOptions options;
        options.timeoutMs = 30000;
        const auto run = runHost ({ c.file.getFullPathName(), output.getFullPathName() }, options);
        ASSERT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains ("\"" + c.file.getFullPathName() + "\" is damaged: its header declares")) << run.output;
        EXPECT_FALSE (output.exists());
    }

    // The same file with the header telling the truth renders.
    const auto whole = pcmWavDeclaring ("whole.wav", 100, 200);
    const auto run = runHost ({ whole.getFullPathName(), output.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (output).getNumSamples(), 100);
}

// Of a WAV or AIFF input only the format and the samples are read: samples
// of 20 bits in 24-bit containers, which the framework's decoder skips (the
// render was silence), render as the same file marked 24-bit does; metadata
// that would hang its reader (a list of labels running past the end, XML
// with nested entities) is passed over, and the file renders as it does
// without it.
TEST_F (OfflineHostTest, InputIsReadForItsFormatAndSamplesAlone)
{
    tovek::testing::PcmFields fields;
    fields.channels = 2;
    fields.rate = 44100;
    fields.bits = 24;
    const auto guitar = makeGuitarLikeSignal (44100.0, 2000);
    for (int i = 0; i < guitar.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            const auto value = (juce::uint32) juce::roundToInt (guitar.getSample (c, i) * 8388607.0f) << 8 & 0xfffff000u;
            const juce::uint8 bytes[] { (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
            fields.data.append (bytes, 3);
        }
    const auto container = tovek::testing::pcmFileBytes (fields);
    fields.bits = 20;
    const auto narrow = tovek::testing::pcmFileBytes (fields);

    juce::MemoryOutputStream label;
    label.write ("adtllabl", 8);
    label.writeInt (10);
    const auto entities = juce::String ("<?xml version=\"1.0\"?><!DOCTYPE BWFXML [<!ENTITY a \"aaaaaaaaaa\"> <!ENTITY b \"")
                        + juce::String::repeatedString ("&a;", 10) + "\">]><BWFXML>&b;</BWFXML>";
    const auto labels = tovek::testing::withChunksAppended (container, false, { { "LIST", 0xffffffffu, label.getMemoryBlock() } });
    const auto xml = tovek::testing::withChunksAppended (container, false, { tovek::testing::rawChunk ("iXML", juce::MemoryBlock (entities.toRawUTF8(), entities.getNumBytesAsUTF8())) });

    const auto render = [this] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto output = folder.getChildFile ("out-" + name);
        HostRunOptions options;
        options.timeoutMs = 30000;
        const auto run = runHost ({ file.getFullPathName(), output.getFullPathName() }, options);
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock rendered;
        output.loadFileAsData (rendered);
        return rendered;
    };

    const auto expected = render ("24-bit.wav", container);
    ASSERT_GT (expected.getSize(), 2000u * 8);
    EXPECT_GT (readWav (folder.getChildFile ("out-24-bit.wav")).getMagnitude (0, 0, 2000), 0.01f);
    for (const auto& [name, bytes] : { std::pair { "20-bit.wav", narrow }, std::pair { "labels.wav", labels }, std::pair { "entities.wav", xml } })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (render (name, bytes) == expected);
    }
}

// An input that another program cuts during the render: the framework's PCM
// reader renders silence for what is missing, and its FLAC reader asks for
// the missing bytes for ever. The render fails and the output is kept.
TEST_F (OfflineHostTest, InputCutDuringTheRenderFailsIt)
{
    const auto output = folder.getChildFile ("out.wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto* extension : { ".wav", ".flac" })
    {
        SCOPED_TRACE (extension);
        const auto cut = folder.getChildFile (juce::String ("long") + extension);
        {
            const auto audio = makeGuitarLikeSignal (44100.0, 44100 * 20);
            std::unique_ptr<juce::AudioFormatWriter> writer (formats.findFormatForFileExtension (extension)->createWriterFor (
                new juce::FileOutputStream (cut), 44100.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        ASSERT_TRUE (output.replaceWithText ("the previous render"));
        const auto before = namesInFolder();

        HostRunOptions options;
        options.timeoutMs = 60000;
        auto running = std::async (std::launch::async, [&] { return runHost ({ cut.getFullPathName(), output.getFullPathName() }, options); });

        // Once the temporary output beside the destination holds some of the
        // render, the input has been opened and checked.
        const auto started = juce::Time::getMillisecondCounter();
        const auto rendering = [&]
        {
            for (const auto& name : namesInFolder())
                if (! before.contains (name) && folder.getChildFile (name).getSize() > 65536)
                    return true;
            return false;
        };
        while (! rendering() && juce::Time::getMillisecondCounter() - started < 30000)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ASSERT_EQ (::truncate (cut.getFullPathName().toRawUTF8(), (off_t) (cut.getSize() / 3)), 0);

        const auto run = running.get();
        ASSERT_FALSE (run.timedOut) << "the render hung";
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains ("could not decode \"" + cut.getFullPathName() + "\" completely")) << run.output;
        EXPECT_EQ (output.loadFileAsString(), "the previous render");
        EXPECT_EQ (namesInFolder(), before);
    }
}

// Whatever is at the output path and is not a regular file, or a symbolic
// link that leads to none, stays as it was.
TEST_F (OfflineHostTest, OutputPathThatIsNotARegularFileIsRefusedAndLeftAlone)
{
    const auto emptyFolder = folder.getChildFile ("empty");
    const auto workingFolder = folder.getChildFile ("cwd");
    const auto pipe = folder.getChildFile ("pipe.wav");
    const auto device = folder.getChildFile ("null.wav");
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (emptyFolder.createDirectory());
    ASSERT_TRUE (workingFolder.createDirectory());
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (symlink (pipe.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto loop = folder.getChildFile ("loop-a.wav");
    const auto dangling = folder.getChildFile ("dangling.wav");
    ASSERT_EQ (symlink ("loop-b.wav", loop.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("loop-a.wav", folder.getChildFile ("loop-b.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("takes/none.wav", dangling.getFullPathName().toRawUTF8()), 0);
    // A character device like /dev/null, made here; only with the right to make one.
    const bool haveDevice = mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;

    const auto kind = [] (const juce::File& file)
    {
        struct stat status {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & S_IFMT) : -1;
    };

    struct Case { const char* name; juce::String argument; juce::File where; juce::File workingDirectory; int kind; juce::String message; };
    const Case cases[] = {
        { "an empty directory", emptyFolder.getFullPathName(), emptyFolder, {}, S_IFDIR, "is a directory" },
        { "an empty name: the working directory", "", workingFolder, workingFolder, S_IFDIR, "is a directory" },
        { "a named pipe", pipe.getFullPathName(), pipe, {}, S_IFIFO, "is not a regular file" },
        { "a link to a named pipe", link.getFullPathName(), link, {}, S_IFLNK, "is not a regular file" },
        { "a device node", device.getFullPathName(), device, {}, S_IFCHR, "is not a regular file" },
        { "a loop of symbolic links", loop.getFullPathName(), loop, {}, S_IFLNK,
          "cannot write \"" + loop.getFullPathName() + "\": too many levels of symbolic links" },
        { "a symbolic link to nothing", dangling.getFullPathName(), dangling, {}, S_IFLNK,
          "\"" + dangling.getFullPathName() + "\" is a symbolic link to \"takes/none.wav\", which does not exist" },
    };

    const auto before = namesInFolder();
    for (const auto& c : cases)
    {
        if (c.kind == S_IFCHR && ! haveDevice)
            continue;

        SCOPED_TRACE (c.name);
        HostRunOptions options;
        options.workingDirectory = c.workingDirectory;
        options.timeoutMs = 30000;
        const auto run = runHost ({ input.getFullPathName(), c.argument }, options);
        ASSERT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (kind (c.where), c.kind);
        EXPECT_EQ (namesInFolder(), before);
        EXPECT_EQ (emptyFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ (workingFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    EXPECT_EQ (kind (pipe), S_IFIFO);
}

// A render that fails keeps the file already at the output and leaves no
// partial one beside it; one that succeeds replaces it whole.
TEST_F (OfflineHostTest, ExistingOutputIsReplacedOnlyByACompleteRender)
{
    const auto output = folder.getChildFile ("out.wav");
    const auto damaged = pcmWavDeclaring ("damaged.wav", 100, 2000);
    // Samples this large make the cabinet's convolution overflow to infinity.
    juce::AudioBuffer<float> overflowing (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (overflowing.getWritePointer (c), FLT_MAX, 64);
    const auto overflowingImpulse = folder.getChildFile ("overflow.wav");
    ASSERT_TRUE (writeWav (overflowingImpulse, overflowing, 48000.0, 32));

    struct Case { const char* name; juce::StringArray arguments; std::function<bool (const juce::String&)> saysWhy; };
    const Case cases[] = {
        { "a damaged input", { damaged.getFullPathName(), output.getFullPathName() },
          [] (const juce::String& text) { return text.contains ("is damaged"); } },
        { "a switch given a value between its steps", { input.getFullPathName(), output.getFullPathName(), "--set", "standby=0.5" },
          [] (const juce::String& text) { return text.contains ("takes only 0 or 1"); } },
        // Refused as output that is not finite, or already as a response the cabinet cannot take.
        { "an output that is not finite",
          { input.getFullPathName(), output.getFullPathName(), "--ir", overflowingImpulse.getFullPathName() },
          [&overflowingImpulse] (const juce::String& text)
          {
              return text.contains ("the rendered output is not finite") || text.contains ("\"" + overflowingImpulse.getFullPathName() + "\": ");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (output.replaceWithText ("the previous render"));
        const auto before = namesInFolder();
        const auto run = runHost (c.arguments);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (c.saysWhy (run.output)) << run.output;
        EXPECT_EQ (output.loadFileAsString(), "the previous render");
        EXPECT_EQ (namesInFolder(), before);
    }

    const auto before = namesInFolder();
    const auto run = runHost ({ input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (output).getNumSamples(), 4410);
    EXPECT_EQ (namesInFolder(), before);
}

// A render ended half way by Ctrl-C, a kill or a closed terminal leaves the
// previous output as it was and no partial file beside it, and ends by the
// signal, as a script expects.
TEST_F (OfflineHostTest, RenderEndedByASignalLeavesNoPartialFile)
{
    const auto output = folder.getChildFile ("out.wav");
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal);
        ASSERT_TRUE (output.replaceWithText ("the previous render"));
        const auto before = namesInFolder();

        HostRunOptions options;
        options.interruptAfterMs = 1500; // well into a render of ten minutes
        options.interruptSignal = signal;
        options.timeoutMs = 30000;
        const auto run = runHost ({ input.getFullPathName(), output.getFullPathName(), "--tail", "600" }, options);

        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.signal, signal) << run.output;
        EXPECT_EQ (output.loadFileAsString(), "the previous render");
        EXPECT_EQ (namesInFolder().joinIntoString (" "), before.joinIntoString (" "));
    }
}

// A signal the host was started with ignored stays ignored: nohup ignores
// SIGHUP, and a background job of sh starts with SIGINT ignored. One left at
// its default still ends the render and leaves no partial file.
TEST_F (OfflineHostTest, ASignalIgnoredAtTheStartLeavesTheRenderRunning)
{
    const auto output = folder.getChildFile ("out.wav");
    struct Case { const char* name; int ignored; int sent; bool completes; };
    const Case cases[] = {
        { "nohup, then a closed terminal", SIGHUP, SIGHUP, true },
        { "a background job of sh, then Ctrl-C", SIGINT, SIGINT, true },
        { "nohup, then a kill", SIGHUP, SIGTERM, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (output.replaceWithText ("the previous render"));
        const auto before = namesInFolder();

        HostRunOptions options;
        options.ignoredSignals = { c.ignored };
        options.interruptAfterMs = 300; // while it renders the tail
        options.interruptSignal = c.sent;
        options.timeoutMs = 60000;
        const auto run = runHost ({ input.getFullPathName(), output.getFullPathName(), "--tail", c.completes ? "4" : "600" }, options);

        ASSERT_FALSE (run.timedOut);
        ASSERT_TRUE (run.interrupted) << "the render ended before the signal was sent";
        if (c.completes)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (readWav (output).getNumSamples(), 4410 + 4 * 44100);
        }
        else
        {
            EXPECT_EQ (run.signal, c.sent) << run.output;
            EXPECT_EQ (output.loadFileAsString(), "the previous render");
        }
        EXPECT_EQ (namesInFolder(), before);
    }
}

// The file the render replaces keeps its permission bits (a private file
// stays private) and, where the host may set them, its owner and group. A
// new file gets the mode it always had, 0644 less the umask.
TEST_F (OfflineHostTest, AReplacedOutputKeepsItsModeAndOwner)
{
    const auto output = folder.getChildFile ("out.wav");
    const bool root = ::geteuid() == 0;
    const auto statusOf = [&output]
    {
        struct stat status {};
        ::stat (output.getFullPathName().toRawUTF8(), &status);
        return status;
    };

    const auto mask = ::umask (0);
    ::umask (mask);
    ASSERT_EQ (runHost ({ input.getFullPathName(), output.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (statusOf().st_mode & 07777, 0644u & ~mask);

    struct Case { mode_t mode; bool givenToNobody; };
    const Case cases[] = { { 0600, false }, { 0640, false }, { 0604, false }, { 0600, true }, { 0444, true } };
    for (const auto& c : cases)
    {
        if (c.givenToNobody && ! root)
            continue; // only root may give a file away
        SCOPED_TRACE (juce::String::formatted ("%04o", (unsigned) c.mode) + (c.givenToNobody ? " of nobody's" : ""));

        ASSERT_TRUE (output.replaceWithText ("the previous render"));
        ASSERT_EQ (::chmod (output.getFullPathName().toRawUTF8(), c.mode), 0);
        if (c.givenToNobody)
        {
            ASSERT_EQ (::chown (output.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        }
        const auto before = statusOf();

        const auto run = runHost ({ input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readWav (output).getNumSamples(), 4410);
        const auto after = statusOf();
        EXPECT_NE (after.st_ino, before.st_ino); // a new file, moved into place
        EXPECT_EQ (after.st_mode & 07777, c.mode);
        EXPECT_EQ (after.st_uid, before.st_uid);
        EXPECT_EQ (after.st_gid, before.st_gid);
        EXPECT_EQ (namesInFolder().joinIntoString (" "), "guitar.wav out.wav");
    }
}

// A symbolic link at the output is kept and its target replaced, as cp
// replaces it: the new file is written beside the target, and a relative
// link is read from the link's own folder, not the working directory.
TEST_F (OfflineHostTest, AnOutputThatIsASymbolicLinkReplacesItsTarget)
{
    const auto takes = folder.getChildFile ("takes");
    const auto links = folder.getChildFile ("links");
    ASSERT_TRUE (takes.createDirectory());
    ASSERT_TRUE (links.createDirectory());
    const auto target = takes.getChildFile ("real.wav");
    const auto makeLink = [&links] (const char* name, const juce::String& text)
    { return ::symlink (text.toRawUTF8(), links.getChildFile (name).getFullPathName().toRawUTF8()) == 0; };
    ASSERT_TRUE (makeLink ("absolute.wav", target.getFullPathName()));
    ASSERT_TRUE (makeLink ("relative.wav", "../takes/real.wav"));
    ASSERT_TRUE (makeLink ("chain.wav", "relative.wav"));

    const auto linkText = [] (const juce::File& link)
    {
        char text[4096];
        const auto length = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text));
        return length < 0 ? juce::String() : juce::String::fromUTF8 (text, (int) length);
    };
    const auto names = [] (const juce::File& where)
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (where, false, "*", juce::File::findFilesAndDirectories))
            found.add (entry.getFile().getFileName());
        found.sort (false);
        return found.joinIntoString (" ");
    };

    for (const auto* name : { "absolute.wav", "relative.wav", "chain.wav" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (target.replaceWithText ("the previous render"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
        const auto link = links.getChildFile (name);
        const auto text = linkText (link);

        HostRunOptions options;
        options.workingDirectory = folder; // where "../takes/real.wav" leads nowhere
        const auto run = runHost ({ input.getFullPathName(), "links/" + juce::String (name) }, options);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        EXPECT_EQ (linkText (link), text);
        EXPECT_EQ (readWav (target).getNumSamples(), 4410);
        struct stat status {};
        ASSERT_EQ (::lstat (target.getFullPathName().toRawUTF8(), &status), 0);
        EXPECT_TRUE (S_ISREG (status.st_mode));
        EXPECT_EQ (status.st_mode & 07777, 0640u);
        EXPECT_EQ (names (takes), "real.wav");
        EXPECT_EQ (names (links), "absolute.wav chain.wav relative.wav");
        EXPECT_EQ (names (folder), "guitar.wav links takes");
    }
}

// Write permission is the caller's, as cp would have it: a file the caller
// could not write is refused even where its folder would let it be replaced,
// and a file the caller may not read is named so. Root may write and read
// anything, so where the suite runs as root the host runs as nobody here.
TEST_F (OfflineHostTest, WhatTheCallerMayNotWriteOrReadIsRefused)
{
    const bool root = ::geteuid() == 0;
    const auto own = folder.getChildFile ("own");
    ASSERT_TRUE (own.createDirectory());
    const auto user = root ? 65534u : ::geteuid();
    const auto group = root ? 65534u : ::getegid();
    const auto giveToUser = [&] (const juce::File& file) { return ::chown (file.getFullPathName().toRawUTF8(), user, group) == 0; };
    ASSERT_TRUE (giveToUser (own));

    HostRunOptions options;
    if (root)
        options.launcher = { "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups" };
    options.timeoutMs = 30000;
    if (const auto probe = runHost ({ "--help" }, options); probe.exitCode != 0 && probe.signal == 0 && ! probe.timedOut)
        GTEST_SKIP() << "the host cannot be run as nobody here: " << probe.output;

    const auto fileOf = [&] (const char* name, mode_t mode, bool usersOwn)
    {
        const auto file = own.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("the previous render"));
        if (usersOwn)
        {
            EXPECT_TRUE (giveToUser (file));
        }
        EXPECT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
        return file;
    };
    const auto readOnly = fileOf ("read-only.wav", 0444, true);
    const auto othersFile = fileOf ("others.wav", 0644, false);
    const auto unreadable = own.getChildFile ("unreadable.wav");
    ASSERT_TRUE (input.copyFileTo (unreadable));
    ASSERT_TRUE (giveToUser (unreadable));
    ASSERT_EQ (::chmod (unreadable.getFullPathName().toRawUTF8(), 0), 0);
    const auto fresh = own.getChildFile ("fresh.wav").getFullPathName();
    const auto quoted = [] (const juce::File& file) { return "\"" + file.getFullPathName() + "\""; };

    struct Case { const char* name; juce::StringArray arguments; juce::String message; bool needsRoot; };
    const Case cases[] = {
        { "a read-only file", { input.getFullPathName(), readOnly.getFullPathName() },
          "cannot write " + quoted (readOnly) + ": permission denied", false },
        { "another user's file in the caller's folder", { input.getFullPathName(), othersFile.getFullPathName() },
          "cannot write " + quoted (othersFile) + ": permission denied", true },
        { "an input the caller may not read", { unreadable.getFullPathName(), fresh },
          "cannot read " + quoted (unreadable) + ": permission denied", false },
        { "a response the caller may not read", { input.getFullPathName(), fresh, "--ir", unreadable.getFullPathName() },
          "cannot read " + quoted (unreadable) + ": permission denied", false },
    };

    const auto before = own.getNumberOfChildFiles (juce::File::findFilesAndDirectories); // hidden ones too
    for (const auto& c : cases)
    {
        if (c.needsRoot && ! root)
            continue;
        SCOPED_TRACE (c.name);
        const auto run = runHost (c.arguments, options);
        ASSERT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (readOnly.loadFileAsString(), "the previous render");
        EXPECT_EQ (othersFile.loadFileAsString(), "the previous render");
        EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFilesAndDirectories), before);
    }

    // What the caller may write is replaced, and stays the caller's.
    const auto writable = fileOf ("writable.wav", 0600, true);
    const auto run = runHost ({ input.getFullPathName(), writable.getFullPathName() }, options);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (writable).getNumSamples(), 4410);
    struct stat status {};
    ASSERT_EQ (::stat (writable.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_uid, user);
    EXPECT_EQ (status.st_mode & 07777, 0600u);
    EXPECT_EQ (own.getNumberOfChildFiles (juce::File::findFilesAndDirectories), before + 1);
}

// A file with another name (a hard link) is replaced by a new file under the
// output's name, as the rename into place must: the other name keeps what
// the file held.
TEST_F (OfflineHostTest, AHardLinkAtTheOutputIsReplacedByANewFile)
{
    const auto output = folder.getChildFile ("out.wav");
    const auto otherName = folder.getChildFile ("kept.wav");
    ASSERT_TRUE (output.replaceWithText ("the previous render"));
    ASSERT_EQ (::link (output.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

    const auto run = runHost ({ input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (output).getNumSamples(), 4410);
    EXPECT_EQ (otherName.loadFileAsString(), "the previous render");
    struct stat status {};
    ASSERT_EQ (::stat (otherName.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_nlink, 1u);
}

// The file written beside the output has a short name of its own, so that an
// output name of up to 255 bytes, the most a name may have, renders.
TEST_F (OfflineHostTest, AnOutputNameOfUpTo255BytesRenders)
{
    for (const int length : { 242, 255 })
    {
        SCOPED_TRACE (length);
        const auto name = juce::String::repeatedString ("a", length - 4) + ".wav";
        const auto run = runHost ({ input.getFullPathName(), folder.getChildFile (name).getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readWav (folder.getChildFile (name)).getNumSamples(), 4410);
        EXPECT_EQ (namesInFolder().joinIntoString (" "), name + " guitar.wav");
        folder.getChildFile (name).deleteFile();
    }

    const auto tooLong = folder.getChildFile (juce::String::repeatedString ("a", 252) + ".wav");
    const auto run = runHost ({ input.getFullPathName(), tooLong.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("cannot write \"" + tooLong.getFullPathName() + "\": file name too long")) << run.output;
    EXPECT_EQ (namesInFolder().joinIntoString (" "), "guitar.wav");
}

// A full disk, made of a tmpfs of 16 kB mounted in a mount namespace of the
// host's own (where the system lets one be made): the render says so and
// leaves nothing on it.
TEST_F (OfflineHostTest, AFullDiskIsNamedAndLeavesNothingBehind)
{
    const auto disk = folder.getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory());
    const auto output = disk.getChildFile ("out.wav");

    HostRunOptions options;
    options.launcher = { "unshare", "--map-root-user", "--mount", "sh", "-c",
                         "disk=$1; shift; mount -t tmpfs -o size=16k tmpfs \"$disk\" || exit 99; "
                         "\"$@\"; status=$?; echo left:; ls -A \"$disk\"; exit $status",
                         "sh", disk.getFullPathName() };
    options.timeoutMs = 30000;
    const auto run = runHost ({ input.getFullPathName(), output.getFullPathName() }, options);
    ASSERT_FALSE (run.timedOut);
    if (run.exitCode == 99 || run.exitCode == 127 || run.exitCode < 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << run.output;

    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("writing \"" + output.getFullPathName() + "\" failed: no space left on the device")) << run.output;
    EXPECT_TRUE (run.output.trimEnd().endsWith ("left:")) << run.output;
    EXPECT_EQ (disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Decimal numbers in any of their forms are taken: a sign, a point without
// digits on one side, an exponent.
TEST_F (OfflineHostTest, DecimalNumbersAreTakenInEveryForm)
{
    const auto plain = folder.getChildFile ("plain.wav");
    const auto spelled = folder.getChildFile ("spelled.wav");
    ASSERT_EQ (runHost ({ input.getFullPathName(), plain.getFullPathName(), "--block", "256", "--tail", "0.01",
                          "--set", "ch1Volume=0.8", "--set", "outputTrim=-3" }).exitCode, 0);
    const auto run = runHost ({ input.getFullPathName(), spelled.getFullPathName(), "--block", "+2.56e2", "--tail", "1E-2",
                                "--set", "ch1Volume=.8", "--set", "outputTrim=-3." });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("in blocks of 256")) << run.output;

    juce::MemoryBlock a, b;
    ASSERT_TRUE (plain.loadFileAsData (a));
    ASSERT_TRUE (spelled.loadFileAsData (b));
    EXPECT_TRUE (a == b);
}

// The parameter lines are checked against the parameters of a processor
// made here, so that a parameter added, removed or changed shows in --help.
TEST_F (OfflineHostTest, HelpListsEveryParameterWithItsValuesAndWhatThePanelShows)
{
    const auto run = runHost ({ "--help" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0);
    juce::StringArray lines;
    lines.addLines (run.output);

    for (const auto* text : { "1.0 (full scale) is 1 V", "--block N", "--set ID=VALUE", "--ir FILE", "--tail SECONDS",
                              "--align", "--help, -h", "Example:\n  tovek_render ", "(the target is replaced)", "(hard links) keep",
                              "Numbers are decimal" })
        EXPECT_TRUE (run.output.contains (text)) << text;

    TovekProcessor processor;
    int listed = 0;
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (parameter, nullptr);
        const auto id = parameter->getParameterID();
        SCOPED_TRACE (id);

        const auto found = std::find_if (lines.begin(), lines.end(), [&id] (const juce::String& line)
                                         { return line.startsWith ("  " + id + " "); });
        ASSERT_NE (found, lines.end());
        const auto& line = *found;
        ++listed;

        const auto& range = parameter->getNormalisableRange();
        const auto defaultValue = range.convertFrom0to1 (parameter->getDefaultValue());
        EXPECT_TRUE (line.contains (", default " + juce::String (defaultValue) + ";")) << line;

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            EXPECT_EQ (choice->choices, juce::StringArray ({ "1", "2", "3" }));
            EXPECT_TRUE (line.contains ("0, 1 or 2, default 0; selector 1 to 3")) << line;
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            EXPECT_TRUE (line.contains ("0 or 1, default ")) << line;
            EXPECT_TRUE (line.contains ("switch, 0 off, 1 on")) << line;
        }
        else if (range.start == 0.0f && range.end == 1.0f)
        {
            EXPECT_TRUE (line.contains ("0 to 1, default ")) << line;
            EXPECT_TRUE (line.contains ("knob 0.0 to 10.0, default " + juce::String (defaultValue * 10.0f, 1))) << line;
        }
        else
        {
            EXPECT_EQ (id, "outputTrim");
            EXPECT_TRUE (line.contains (juce::String (range.start) + " to " + juce::String (range.end) + ", default ")) << line;
            EXPECT_TRUE (line.contains ("knob -24.0 dB to 12.0 dB, default 0.0 dB")) << line;
        }
    }
    EXPECT_EQ (listed, 17);
}

} // namespace
