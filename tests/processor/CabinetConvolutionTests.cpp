#include "AddressSpaceLimit.h"
#include "AllocationCounter.h"
#include "CabinetConvolution.h"
#include "DefaultImpulse.h"
#include "ImpulseFileReader.h"
#include "ProcessorTestSupport.h"
#include "TimeBoundChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovek
{
struct CabinetConvolutionTestAccess
{
    static juce::SpinLock& lock (CabinetConvolution& stage) { return stage.pendingLock; }
    static bool pendingValid (CabinetConvolution& stage) { const juce::SpinLock::ScopedLockType l (stage.pendingLock); return stage.pendingValid; }
    static double pendingRate (CabinetConvolution& stage) { const juce::SpinLock::ScopedLockType l (stage.pendingLock); return stage.pendingSampleRate; }
    static juce::AudioBuffer<float> pendingCopy (CabinetConvolution& stage)
    {
        const juce::SpinLock::ScopedLockType l (stage.pendingLock);
        return stage.pendingImpulse;
    }
    // Audio side: read only between blocks.
    static long handedOver (CabinetConvolution& stage) { return stage.responsesHandedOver; }
};
} // namespace tovek

using tovek::CabinetConvolution;
using Access = tovek::CabinetConvolutionTestAccess;

namespace
{
const juce::String defaultName = "2x12 open-back approximation (not on the schematic)";
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;

//==============================================================================
// Small audio files, written where each test can find them and removed after.
class ImpulseFolder
{
public:
    ImpulseFolder() : root (juce::File::createTempFile ("cabinet-ir")) { root.createDirectory(); }
    ~ImpulseFolder() { root.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return root.getChildFile (name); }

    // Writes the buffer with the format that the name's extension selects.
    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate, int bits) const
    {
        auto target = file (name);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto* format = formats.findFormatForFileExtension (target.getFileExtension());
        if (format == nullptr)
            format = formats.findFormatForFileExtension (".wav");

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            new juce::FileOutputStream (target), rate, (unsigned int) audio.getNumChannels(), bits, {},
            format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() - 1));
        EXPECT_NE (writer, nullptr) << name;
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return target;
    }

    juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        auto target = file (name);
        target.replaceWithData (bytes.getData(), bytes.getSize());
        return target;
    }

private:
    juce::File root;
};

// Channel c holds a spike of height (c + 1) * 0.1 at sample c, over a quiet
// ramp, so every channel is told apart and misplaced samples show.
juce::AudioBuffer<float> taggedAudio (int channels, int length)
{
    juce::AudioBuffer<float> audio (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < length; ++n)
            audio.setSample (c, n, (n == c % length ? (float) (c + 1) * 0.1f : 0.0f) + 0.001f * (float) (n % 7));

    return audio;
}

juce::AudioBuffer<float> spike (float height, int position, int length = 8)
{
    juce::AudioBuffer<float> audio (1, length);
    audio.clear();
    audio.setSample (0, position, height);
    return audio;
}

juce::AudioBuffer<float> noise (int channels, int length, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < length; ++n)
            audio.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

    return audio;
}

bool sameSamples (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    return a.getNumSamples() == b.getNumSamples()
        && std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

//==============================================================================
// Damaged copies of files, made from their bytes as a failing disk or a cut
// download leaves them.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Where the audio starts: after a WAV "data" chunk's header, or after an AIFF
// "SSND" chunk's header and its offset and block-size words.
size_t audioStartOf (const juce::MemoryBlock& bytes, const char* chunk, size_t headerBytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, chunk, 4) == 0)
            return i + headerBytes;
    return bytes.getSize();
}

juce::MemoryBlock cutTo (juce::MemoryBlock bytes, size_t size)
{
    bytes.setSize (size);
    return bytes;
}

juce::MemoryBlock withBytesChanged (juce::MemoryBlock bytes, size_t from, int count)
{
    for (int i = 0; i < count; ++i)
        static_cast<juce::uint8*> (bytes.getData())[from + (size_t) i * 7] ^= 0x5a;
    return bytes;
}

// The 44-byte header of a 16-bit mono PCM WAV file declaring `dataBytes` of
// audio at `rate`.
juce::MemoryBlock monoWavHeader (juce::uint32 rate, juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (1); // one channel
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * 2)); // bytes per second
    out.writeShort (2);              // bytes per frame
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

// 44 bytes that declare 2^28 bytes of 16-bit mono audio at 134217728 Hz (two
// seconds, within the length limit) and hold none of it.
juce::MemoryBlock forgedWavHeader() { return monoWavHeader (1u << 27, 1u << 28); }

// A WAV file with a chunk of its own after the audio, as some editors write
// them: the file holds more than the audio, which must still load.
juce::MemoryBlock withTrailingChunk (juce::MemoryBlock bytes)
{
    const char trailer[] = { 'J', 'U', 'N', 'K', 4, 0, 0, 0, 1, 2, 3, 4 };
    bytes.append (trailer, sizeof (trailer));
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (bytes.getSize() - 8));
    std::memcpy (static_cast<char*> (bytes.getData()) + 4, &riffSize, 4);
    return bytes;
}

//==============================================================================
// Response of the prepared stage to a unit impulse, over `length` samples in
// blocks of blockSize: the tails of earlier probes (and the engine's own
// change-over fade) are flushed first.
juce::AudioBuffer<float> probe (CabinetConvolution& stage, int length = blockSize)
{
    juce::AudioBuffer<float> block (2, blockSize);

    for (int i = 0; i < juce::jmax (12, length / blockSize + 1); ++i)
    {
        block.clear();
        stage.process (block, true);
    }

    juce::AudioBuffer<float> heard (2, length);
    heard.clear();
    heard.setSample (0, 0, 1.0f);
    heard.setSample (1, 0, 1.0f);

    for (int start = 0; start < length; start += blockSize)
    {
        juce::AudioBuffer<float> part (heard.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, length - start));
        stage.process (part, true);
    }

    return heard;
}

// The engine builds a new response on its own thread; keep probing until the
// response heard matches, for at most five seconds (or as long as given).
bool waitForResponse (CabinetConvolution& stage, const std::function<bool (const juce::AudioBuffer<float>&)>& matches,
                      int length = blockSize, std::chrono::seconds patience = std::chrono::seconds (5))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (matches (probe (stage, length)))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return false;
}

// True if the channel's first samples are the given response (and the rest of the block is silent).
bool hears (const juce::AudioBuffer<float>& block, int channel, const juce::AudioBuffer<float>& response, int responseChannel = 0)
{
    for (int n = 0; n < block.getNumSamples(); ++n)
    {
        const float expected = n < response.getNumSamples() ? response.getSample (responseChannel, n) : 0.0f;
        if (std::abs (block.getSample (channel, n) - expected) > 1e-5f)
            return false;
    }

    return true;
}

struct PreparedStage : ::testing::Test
{
    ImpulseFolder folder;
    CabinetConvolution stage;
    const juce::AudioBuffer<float> defaultResponse = tovek::makeDefaultImpulse (48000.0);

    void SetUp() override { stage.prepare (hostRate, blockSize); }
};

} // namespace

//==============================================================================
TEST (CabinetStage, DoesNothingBeforePrepareAndKeepsTheDefaultPending)
{
    CabinetConvolution stage;
    EXPECT_EQ (stage.getImpulseName(), defaultName);

    auto audio = noise (2, 256, 1);
    const auto original = audio;
    stage.process (audio, true);

    EXPECT_TRUE (sameSamples (audio, 0, original, 0));
    EXPECT_TRUE (sameSamples (audio, 1, original, 1));
    EXPECT_TRUE (Access::pendingValid (stage));
    EXPECT_EQ (Access::pendingRate (stage), 48000.0);
    EXPECT_EQ (Access::pendingCopy (stage).getNumSamples(), 4800);
}

TEST_F (PreparedStage, FirstBlockAfterPrepareIsConvolvedWithTheDefault)
{
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    block.setSample (0, 0, 1.0f);
    block.setSample (1, 0, 1.0f);
    stage.process (block, true);

    EXPECT_TRUE (hears (block, 0, defaultResponse));
    EXPECT_TRUE (hears (block, 1, defaultResponse));
    EXPECT_FALSE (Access::pendingValid (stage));
}

//==============================================================================
// Every outcome of loading a file. Refusals are tried on a stage holding a
// pending response of its own, which must survive untouched.
TEST (CabinetImpulseFiles, EachFileIsAcceptedOrRefusedWithItsReason)
{
    ImpulseFolder folder;
    const juce::String unreadable = "Could not read this impulse response audio file.";
    const juce::String noAudio = "The impulse response contains no usable audio.";
    const juce::String tooLong = "Use a cabinet impulse response no longer than 10 seconds.";
    const juce::String invalid = "The impulse response contains invalid sample values.";
    const juce::String incomplete = "The impulse response could not be decoded completely.";
    const juce::String silent = "The impulse response is silent.";
    const juce::String tooLoud = "The impulse response is too loud: its peak is more than 60 dB above full scale.";

    auto withNaN = taggedAudio (1, 64);
    withNaN.setSample (0, 40, std::numeric_limits<float>::quiet_NaN());
    auto withInfinity = taggedAudio (2, 64);
    withInfinity.setSample (1, 63, -std::numeric_limits<float>::infinity());

    folder.file ("folder.wav").createDirectory();
    const auto whole = folder.write ("whole.wav", taggedAudio (2, 300), 48000.0, 16);
    juce::MemoryBlock truncatedBytes;
    whole.loadFileAsData (truncatedBytes);
    truncatedBytes.setSize (30); // cut inside the format chunk
    juce::MemoryBlock garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append ("RIFF\x13\x37 not audio", 16);

    // The readers fill what they cannot decode with zeros and report success.
    const auto longWav = bytesOf (folder.write ("long-source.wav", taggedAudio (2, 4800), 48000.0, 16));
    const auto wavAudioStart = audioStartOf (longWav, "data", 8);
    const auto longAiff = bytesOf (folder.write ("long-source.aiff", taggedAudio (2, 4800), 48000.0, 24));
    const auto longFlac = bytesOf (folder.write ("long-source.flac", noise (2, 48000, 7), 48000.0, 24));
    const auto longOgg = bytesOf (folder.write ("long-source.ogg", noise (2, 48000, 8), 48000.0, 16));
    juce::AudioBuffer<float> zeros (2, 4800);
    zeros.clear();

    // Peaks around the bounds of what can be a cabinet; those accepted keep
    // their level exactly.
    const auto scaled = [] (int channels, float gain)
    {
        auto audio = taggedAudio (channels, 300);
        audio.applyGain (gain / audio.getMagnitude (0, 300));
        return audio;
    };
    const auto quiet = scaled (2, 1e-40f);
    const auto justInaudible = scaled (1, 1.0f / 33554432.0f);
    const auto withPeak = [] (int channels, float peak)
    {
        auto audio = taggedAudio (channels, 300);
        audio.applyGain (4000.0f);
        audio.setSample (channels - 1, 100, peak);
        return audio;
    };
    const auto loudest = withPeak (2, -1000.0f);
    const auto overLoud = withPeak (1, 1000.001f);
    const auto huge = scaled (2, 1e30f);
    juce::AudioBuffer<float> largest (2, 300);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (largest.getWritePointer (c), std::numeric_limits<float>::max(), 300);
    const auto leastOf24Bits = spike (1.0f / 8388608.0f, 3, 300);
    const auto leastOf16Bits = spike (1.0f / 32768.0f, 3, 300);

    struct Case
    {
        juce::File file;
        juce::String expected;
        int channels = 0;       // of the accepted response
        int length = 0;
        double rate = 0.0;
        float tolerance = 1e-6f; // of the samples read back: float and 24-bit exact, 16-bit quantised, Ogg lossy
        const juce::AudioBuffer<float>* written = nullptr; // what was written, when not taggedAudio
    };

    const Case cases[] {
        { folder.write ("mono.wav", taggedAudio (1, 300), 48000.0, 32), {}, 1, 300, 48000.0 },
        { folder.write ("stereo.aiff", taggedAudio (2, 300), 48000.0, 24), {}, 2, 300, 48000.0 },
        { folder.write ("stereo.flac", taggedAudio (2, 300), 48000.0, 24), {}, 2, 300, 48000.0 },
        { folder.write ("stereo.ogg", taggedAudio (2, 4800), 48000.0, 16), {}, 2, 4800, 48000.0, 0.2f },
        { folder.write ("six.wav", taggedAudio (6, 300), 48000.0, 32), {}, 2, 300, 48000.0 },
        { folder.write ("ten-seconds.wav", taggedAudio (1, 80000), 8000.0, 16), {}, 1, 80000, 8000.0, 1e-4f },
        { folder.write ("cd-rate.wav", taggedAudio (1, 441), 44100.0, 32), {}, 1, 441, 44100.0 },
        { folder.write ("one-sample-too-long.wav", taggedAudio (1, 80001), 8000.0, 16), tooLong },
        { folder.write ("nan.wav", withNaN, 48000.0, 32), invalid },
        { folder.write ("infinity.wav", withInfinity, 48000.0, 32), invalid },
        { folder.write ("empty.wav", juce::AudioBuffer<float> (1, 0), 48000.0, 16), noAudio },
        { folder.file ("folder.wav"), unreadable },
        { folder.file ("missing.wav"), unreadable },
        { folder.write ("response.xyz", taggedAudio (1, 300), 48000.0, 16), unreadable },
        { folder.writeBytes ("corrupt.wav", garbage), unreadable },
        { folder.writeBytes ("truncated.wav", truncatedBytes), unreadable },
        { folder.writeBytes ("forged-header.wav", forgedWavHeader()), incomplete },
        { folder.writeBytes ("header-only.wav", cutTo (longWav, wavAudioStart)), incomplete },
        { folder.writeBytes ("half-the-data.wav", cutTo (longWav, wavAudioStart + (longWav.getSize() - wavAudioStart) / 2)), incomplete },
        { folder.writeBytes ("last-byte-missing.wav", cutTo (longWav, longWav.getSize() - 1)), incomplete },
        { folder.writeBytes ("trailing-chunk.wav", withTrailingChunk (longWav)), {}, 2, 4800, 48000.0, 1e-4f },
        { folder.writeBytes ("half-the-data.aiff", cutTo (longAiff, longAiff.getSize() / 2)), incomplete },
        { folder.writeBytes ("bytes-changed.flac", withBytesChanged (longFlac, longFlac.getSize() / 2, 4)), incomplete },
        { folder.writeBytes ("half-the-file.flac", cutTo (longFlac, longFlac.getSize() / 2)), incomplete },
        { folder.writeBytes ("bytes-changed.ogg", withBytesChanged (longOgg, longOgg.getSize() / 2, 4)), incomplete },
        { folder.write ("zeros.wav", zeros, 48000.0, 16), silent },
        { folder.write ("zeros.flac", zeros, 48000.0, 24), silent },
        { folder.write ("denormal.wav", quiet, 48000.0, 32), silent },
        { folder.write ("below-24-bits.wav", justInaudible, 48000.0, 32), silent },
        { folder.write ("least-of-24-bits.wav", leastOf24Bits, 48000.0, 24), {}, 1, 300, 48000.0, 0.0f, &leastOf24Bits },
        { folder.write ("least-of-16-bits.wav", leastOf16Bits, 48000.0, 16), {}, 1, 300, 48000.0, 1e-9f, &leastOf16Bits },
        { folder.write ("peak-of-1000.wav", loudest, 48000.0, 32), {}, 2, 300, 48000.0, 0.0f, &loudest },
        { folder.write ("peak-over-1000.wav", overLoud, 48000.0, 32), tooLoud },
        { folder.write ("huge.wav", huge, 48000.0, 32), tooLoud },
        { folder.write ("largest-float.wav", largest, 48000.0, 32), tooLoud },
        { folder.writeBytes ("half-the-file.ogg", cutTo (longOgg, longOgg.getSize() / 2)), incomplete },
        { folder.writeBytes ("last-byte-missing.ogg", cutTo (longOgg, longOgg.getSize() - 1)), incomplete },
    };

    const auto before = taggedAudio (1, 17);
    const auto beforeFile = folder.write ("before.wav", before, 96000.0, 32);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        CabinetConvolution stage;
        ASSERT_EQ (stage.loadImpulseFile (beforeFile), juce::String());

        EXPECT_EQ (stage.loadImpulseFile (c.file), c.expected);

        const auto pending = Access::pendingCopy (stage);
        EXPECT_TRUE (Access::pendingValid (stage));

        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ (stage.getImpulseName(), "before.wav");
            EXPECT_EQ (Access::pendingRate (stage), 96000.0);
            ASSERT_EQ (pending.getNumChannels(), 1);
            EXPECT_TRUE (sameSamples (pending, 0, before, 0));
            continue;
        }

        EXPECT_EQ (stage.getImpulseName(), c.file.getFileName());
        EXPECT_EQ (Access::pendingRate (stage), c.rate);
        ASSERT_EQ (pending.getNumChannels(), c.channels);
        ASSERT_EQ (pending.getNumSamples(), c.length);

        const auto written = c.written != nullptr ? *c.written : taggedAudio (c.channels, c.length);
        for (int channel = 0; channel < c.channels; ++channel)
            for (int n = 0; n < c.length; ++n)
                ASSERT_NEAR (pending.getSample (channel, n), written.getSample (channel, n), c.tolerance)
                    << "channel " << channel << " sample " << n;
    }
}

// Headers that declare far more audio than their files hold: a WAV of 44
// bytes that declares half a gigabyte of samples, and a FLAC whose stream
// header declares ten seconds over frames of a tenth of a second. Each is
// refused before any buffer for the declared audio is allocated.
TEST (CabinetImpulseFiles, DeclaredAudioBeyondTheFileIsRefusedBeforeItIsAllocated)
{
    ImpulseFolder folder;
    auto flac = bytesOf (folder.write ("source.flac", noise (2, 4800, 3), 48000.0, 16));
    ASSERT_EQ (std::memcmp (flac.getData(), "fLaC", 4), 0);
    // The stream header's last 36 bits before its checksum: the total sample count.
    auto* field = static_cast<juce::uint8*> (flac.getData()) + 18;
    juce::uint64 packed = 0;
    for (int i = 0; i < 8; ++i)
        packed = (packed << 8) | field[i];
    packed = (packed & ~((juce::uint64 (1) << 36) - 1)) | 480000;
    for (int i = 7; i >= 0; --i, packed >>= 8)
        field[i] = (juce::uint8) (packed & 0xff);

    for (const auto& file : { folder.writeBytes ("forged-header.wav", forgedWavHeader()), folder.writeBytes ("forged-length.flac", flac) })
    {
        SCOPED_TRACE (file.getFileName());
        CabinetConvolution stage;
        tovek::testing::ScopedHeapCounter counter;
        const auto result = stage.loadImpulseFile (file);
        counter.stop();
        EXPECT_EQ (result, "The impulse response could not be decoded completely.");
        EXPECT_LT (counter.largestAllocation(), (size_t) 1 << 20);
        EXPECT_EQ (stage.getImpulseName(), defaultName);
    }
}

// A refusal on a stage whose response is already in use hands nothing over
// and leaves the sound as it was.
TEST_F (PreparedStage, RefusedFileLeavesTheResponseInUse)
{
    ASSERT_TRUE (hears (probe (stage), 0, defaultResponse));
    folder.file ("folder.wav").createDirectory();
    auto withNaN = spike (0.5f, 0);
    withNaN.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());

    for (const auto& file : { folder.write ("nan.wav", withNaN, 48000.0, 32), folder.file ("folder.wav"), folder.file ("missing.wav") })
    {
        EXPECT_NE (stage.loadImpulseFile (file), juce::String());
        EXPECT_FALSE (Access::pendingValid (stage));
        EXPECT_EQ (stage.getImpulseName(), defaultName);
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (hears (probe (stage), 0, defaultResponse));
}

// Loads `before`, then `path`, onto a new stage in a child process with a
// time bound and 1 GiB of memory to spare, for loads that may hang, crash or
// flood memory: the second load's message and the name of the response then
// held, as "message|name", or nothing if the child did not finish in time or
// did not end normally.
std::optional<std::string> loadInChildAfter (const juce::File& before, const juce::File& path)
{
    return tovek::testing::runInChildWithin (std::chrono::seconds (20), [&]
    {
        tovek::testing::limitAddressSpace (rlim_t (1) << 30);
        CabinetConvolution stage;
        if (stage.loadImpulseFile (before).isNotEmpty())
            return std::string ("before.wav did not load");
        const auto result = stage.loadImpulseFile (path);
        return (result + "|" + stage.getImpulseName()).toStdString();
    });
}

// Paths that name no regular file: opening some of them for reading waits
// for a writer for ever (a named pipe), or reads for ever (a device). Each is
// tried in a child process with a time bound, on a stage holding a response
// of its own.
TEST (CabinetImpulseFiles, WhatIsNoRegularFileIsRefusedAtOnce)
{
    ImpulseFolder folder;
    const juce::String unreadable = "Could not read this impulse response audio file.";
    const auto before = folder.write ("before.wav", taggedAudio (1, 17), 96000.0, 32);

    const auto fifo = [&] (const juce::String& name)
    {
        const auto file = folder.file (name);
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0) << name;
        return file;
    };
    const auto linkTo = [&] (const juce::String& name, const juce::File& target)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (target.createSymbolicLink (file, true)) << name;
        return file;
    };
    const auto pipe = fifo ("pipe.wav");

    const juce::File paths[] {
        pipe,
        fifo ("pipe.flac"),
        fifo ("pipe.ogg"),
        fifo ("pipe.aiff"),
        linkTo ("link-to-pipe.wav", pipe),
        linkTo ("zero.wav", juce::File ("/dev/zero")),
        linkTo ("zero.flac", juce::File ("/dev/zero")),
        linkTo ("random.ogg", juce::File ("/dev/urandom")),
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.getFileName().toStdString());
        const auto answer = loadInChildAfter (before, path);

        ASSERT_TRUE (answer.has_value()) << "the load hung or crashed";
        EXPECT_EQ (*answer, (unreadable + "|before.wav").toStdString());
    }
}

// The framework's WAV and AIFF readers copy whole frames through a buffer of
// 5,760 bytes and loop for ever on a wider one: a header whose channel count
// is damaged is enough. Such a file is refused at once, in a child process
// with a time bound; one just narrow enough still loads.
TEST (CabinetImpulseFiles, FramesTooWideForTheReaderAreRefusedAtOnce)
{
    ImpulseFolder folder;
    const juce::String unreadable = "Could not read this impulse response audio file.";
    const auto before = folder.write ("before.wav", taggedAudio (1, 17), 96000.0, 32);

    struct Case
    {
        const char* name;
        bool aiff;
        int channels;
        int bits;
        bool loads;
    };
    const Case cases[] {
        { "wide.wav", false, 2881, 16, false },
        { "wide.aiff", true, 1441, 32, false },
        { "narrow-enough.wav", false, 1396, 32, true },
        { "narrow-enough.aiff", true, 2710, 16, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder.writeBytes (c.name, tovek::testing::manyChannelPcmBytes (c.aiff, c.channels, c.bits));
        const auto answer = loadInChildAfter (before, path);

        ASSERT_TRUE (answer.has_value()) << "the load hung or crashed";
        EXPECT_EQ (*answer, c.loads ? ("|" + juce::String (c.name)).toStdString() : (unreadable + "|before.wav").toStdString());
    }
}

// The framework's WAV and AIFF readers trust the lengths of the metadata
// chunks and parse what they hold: a list of cue labels cut short is read at
// the end of the file for ever, a chunk of broadcast, sampler, instrument or
// cue data is allocated at its declared length, up to 4 GB, labels or AIFF
// categories of a length of 0 or 0xffffffff copy the rest of the file each,
// and XML in iXML or axml chunks goes to a parser that expands entities
// without limit and recurses once per nested element. None of it is read:
// each file loads its audio at once, in a child process with a time and a
// memory bound.
TEST (CabinetImpulseFiles, MetadataChunksAreNotReadHoweverTheyAreMade)
{
    using tovek::testing::RawChunk;
    using tovek::testing::rawChunk;
    ImpulseFolder folder;
    const juce::String unreadable = "Could not read this impulse response audio file.";
    const auto before = folder.write ("before.wav", taggedAudio (1, 17), 96000.0, 32);

    juce::MemoryOutputStream labels;
    labels.write ("adtl", 4);
    for (const auto* text : { "intro", "verse" })
    {
        labels.write ("labl", 4);
        labels.writeInt (10);
        labels.writeInt (1);
        labels.write (text, 6);
    }
    const auto cueLabels = rawChunk ("LIST", labels.getMemoryBlock());
    juce::MemoryOutputStream info;
    info.write ("INFOINAM", 8);
    info.writeInt (10);
    info.write ("Open 2x12", 10);
    const auto name = rawChunk ("LIST", info.getMemoryBlock());
    const juce::MemoryBlock sixteen (16, true), sixtyFour (64, true);
    const auto huge = [&] (const char* id) { return RawChunk { id, 0xfffffff0u, sixteen }; };

    const auto wav = tovek::testing::manyChannelPcmBytes (false, 1, 16);
    const auto aiff = tovek::testing::manyChannelPcmBytes (true, 1, 16);
    const auto withWav = [&] (const std::vector<RawChunk>& chunks, size_t cutBytes = 0)
    {
        auto file = tovek::testing::withChunksAppended (wav, false, chunks);
        file.setSize (file.getSize() - cutBytes);
        return file;
    };

    // Entries of a list, each a header alone declaring `length`.
    const auto entries = [] (const char* list, const char* id, juce::uint32 length, int count)
    {
        juce::MemoryOutputStream out;
        out.write (list, 4);
        for (int i = 0; i < count; ++i)
        {
            out.write (id, 4);
            out.writeInt ((int) length);
        }
        return rawChunk ("LIST", out.getMemoryBlock());
    };
    const auto text = [] (const juce::String& xml) { return juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()); };
    const auto entityXml = text ("<?xml version=\"1.0\"?><!DOCTYPE BWFXML [<!ENTITY lol0 \"lollollollol\"> <!ENTITY lol1 \""
                                 + juce::String::repeatedString ("&lol0;", 10) + "\">]><BWFXML>&lol1;</BWFXML>");
    const auto deepXml = text (juce::String ("<BWFXML>") + juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000) + "</BWFXML>");
    std::vector<RawChunk> emptyCategories;
    for (int i = 0; i < 131072; ++i)
        emptyCategories.push_back ({ "cate", 0, {} });

    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        bool loads;
    };
    const Case cases[] {
        { "labels.wav", withWav ({ cueLabels }), true },
        { "labels-cut.wav", withWav ({ cueLabels }, 12), true },
        { "labels-past-the-end.wav", withWav ({ RawChunk { "LIST", 0xffffffffu, labels.getMemoryBlock() } }), true },
        { "name-cut.wav", withWav ({ name }, 4), true },
        { "broadcast.wav", withWav ({ rawChunk ("bext", sixtyFour), rawChunk ("smpl", sixtyFour), rawChunk ("cue ", sixtyFour) }), true },
        { "broadcast-4gb.wav", withWav ({ huge ("bext") }), true },
        { "sampler-4gb.wav", withWav ({ huge ("smpl") }), true },
        { "instrument-4gb.wav", withWav ({ huge ("inst") }), true },
        { "cues-4gb.wav", withWav ({ huge ("cue ") }), true },
        { "instrument.aiff", tovek::testing::withChunksAppended (aiff, true, { rawChunk ("INST", juce::MemoryBlock (20, true)) }), true },
        { "instrument-4gb.aiff", tovek::testing::withChunksAppended (aiff, true, { huge ("INST") }), true },
        { "entities.wav", withWav ({ rawChunk ("iXML", entityXml) }), true },
        { "entities-axml.wav", withWav ({ rawChunk ("axml", entityXml) }), true },
        { "deep-xml.wav", withWav ({ rawChunk ("iXML", deepXml) }), true },
        { "labels-of-4gb.wav", withWav ({ entries ("adtl", "labl", 0xffffffffu, 32768) }), true },
        { "empty-labels.wav", withWav ({ entries ("adtl", "labl", 0, 262144) }), true },
        { "empty-notes.wav", withWav ({ entries ("adtl", "note", 0, 262144) }), true },
        { "empty-categories.aiff", tovek::testing::withChunksAppended (aiff, true, emptyCategories), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder.writeBytes (c.name, c.file);
        const auto answer = loadInChildAfter (before, path);

        EXPECT_TRUE (answer.has_value()) << "the load hung or crashed";
        if (answer.has_value())
        {
            EXPECT_EQ (*answer, c.loads ? ("|" + juce::String (c.name)).toStdString() : (unreadable + "|before.wav").toStdString());
        }
    }
}

// Samples in containers of `bits` bits, little- or big-endian: a different
// value in each, counting down from full scale, with the bits below the top
// `significantBits` of each clear, as a file of that depth holds them.
juce::MemoryBlock containerSamples (int bits, int significantBits, bool bigEndian, int count)
{
    juce::MemoryBlock data;
    const int bytes = bits / 8;
    for (int i = 0; i < count; ++i)
    {
        auto value = (juce::uint64) (0x7654321fedcba987ull - (juce::uint64) i * 0x0123456789abcdull) >> (64 - bits);
        value &= ~((juce::uint64 (1) << (bits - significantBits)) - 1);
        for (int b = 0; b < bytes; ++b)
        {
            const auto byte = (juce::uint8) (value >> (8 * (bigEndian ? bytes - 1 - b : b)));
            data.append (&byte, 1);
        }
    }
    return data;
}

// Format fields the decoder does not read as they say: it divides by the
// rate where the bits exceed 64 (a rate of -1 and a byte rate of -2^31 end
// the process), takes the frame from the byte rate then, ignores the block
// align and the byte rate otherwise, reads 16-bit samples of a file marked
// float as floats, and 12-, 20-, 33- and 64-bit AIFF samples not at all.
// Each is refused, in a child process with a time bound; the same fields
// made consistent load.
TEST (CabinetImpulseFiles, FormatFieldsTheDecoderDoesNotReadAreRefused)
{
    using tovek::testing::PcmFields;
    ImpulseFolder folder;
    const juce::String unreadable = "Could not read this impulse response audio file.";
    const auto before = folder.write ("before.wav", taggedAudio (1, 17), 96000.0, 32);

    const auto wav = [] (int bits, juce::int64 rate, std::optional<juce::int64> byteRate, std::optional<int> blockAlign, int tag = 1)
    {
        PcmFields fields;
        fields.bits = bits;
        fields.rate = rate;
        fields.byteRate = byteRate;
        fields.blockAlign = blockAlign;
        fields.formatTag = tag;
        fields.data = containerSamples (16, 16, false, 64);
        return tovek::testing::pcmFileBytes (fields);
    };
    const auto aiff = [] (int bits, const char* compression)
    {
        PcmFields fields;
        fields.aiff = true;
        fields.bits = bits;
        fields.compression = compression;
        fields.data = containerSamples ((bits + 7) / 8 * 8, bits, true, 64);
        return tovek::testing::pcmFileBytes (fields);
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        bool loads;
    };
    const Case cases[] {
        { "divides-by-minus-one.wav", wav (65, -1, -2147483648ll, 2), false },
        { "frame-from-byte-rate.wav", wav (65, 48000, 96000, 2), false },
        { "negative-bits.wav", wav (0x8000, 2, 4, 2), false },
        { "block-align-wrong.wav", wav (16, 48000, 144000, 3), false },
        { "byte-rate-wrong.wav", wav (16, 48000, 1, 2), false },
        { "16-bit-float.wav", wav (16, 48000, {}, {}, 3), false },
        { "16-bit.wav", wav (16, 48000, {}, {}), true },
        { "12-bit.aiff", aiff (12, nullptr), true },
        { "20-bit.aiff", aiff (20, "NONE"), true },
        { "33-bit.aiff", aiff (33, nullptr), false },
        { "64-bit.aiff", aiff (64, nullptr), false },
        { "16-bit-float.aiff", aiff (16, "fl32"), false },
        { "ulaw.aiff", aiff (8, "ulaw"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = loadInChildAfter (before, folder.writeBytes (c.name, c.file));

        EXPECT_TRUE (answer.has_value()) << "the load hung or crashed";
        if (answer.has_value())
        {
            EXPECT_EQ (*answer, c.loads ? ("|" + juce::String (c.name)).toStdString() : (unreadable + "|before.wav").toStdString());
        }
    }
}

// Samples of fewer bits than their containers (12 in 16, 20 in 24) lie
// left-justified in them: the decoder copies nothing for such a depth and
// reports success, leaving whatever was in memory. They are read as their
// containers, the same samples as a file that says so.
TEST (CabinetImpulseFiles, SamplesNarrowerThanTheirContainersAreReadAsTheContainers)
{
    using tovek::testing::PcmFields;
    ImpulseFolder folder;

    struct Case
    {
        const char* name;
        bool aiff;
        const char* compression;
        int bits;
        int channels;
    };
    const Case cases[] {
        { "12-bit.wav", false, nullptr, 12, 1 },
        { "20-bit.wav", false, nullptr, 20, 2 },
        { "12-bit.aiff", true, nullptr, 12, 2 },
        { "20-bit.aiff", true, nullptr, 20, 1 },
        { "20-bit-swapped.aiff", true, "sowt", 20, 2 },
        { "4-bit.aiff", true, "twos", 4, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PcmFields fields;
        fields.aiff = c.aiff;
        fields.compression = c.compression;
        fields.channels = c.channels;
        fields.bits = c.bits;
        const int container = (c.bits + 7) / 8 * 8;
        fields.data = containerSamples (container, c.bits, c.aiff && (c.compression == nullptr || std::strcmp (c.compression, "sowt") != 0), 300 * c.channels);
        const auto narrow = folder.writeBytes (c.name, tovek::testing::pcmFileBytes (fields));
        fields.bits = container;
        const auto full = folder.writeBytes (juce::String ("full-") + c.name, tovek::testing::pcmFileBytes (fields));

        CabinetConvolution narrowStage, fullStage;
        ASSERT_EQ (fullStage.loadImpulseFile (full), juce::String());
        ASSERT_EQ (narrowStage.loadImpulseFile (narrow), juce::String());
        const auto expected = Access::pendingCopy (fullStage);
        const auto got = Access::pendingCopy (narrowStage);
        ASSERT_EQ (got.getNumChannels(), c.channels);
        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_TRUE (sameSamples (got, channel, expected, channel)) << "channel " << channel;
    }
}

// The chunks of a WAV or AIFF file other than its format and its sample data.
juce::MemoryBlock formatAndDataOnly (const juce::MemoryBlock& file, bool aiff)
{
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    juce::MemoryOutputStream out;
    out.write (bytes, 12);
    for (size_t chunk = 12; chunk + 8 <= file.getSize();)
    {
        const auto length = aiff ? juce::ByteOrder::bigEndianInt (bytes + chunk + 4) : juce::ByteOrder::littleEndianInt (bytes + chunk + 4);
        const auto size = juce::jmin ((size_t) (8 + length + (length & 1)), file.getSize() - chunk);
        if (std::memcmp (bytes + chunk, aiff ? "COMM" : "fmt ", 4) == 0 || std::memcmp (bytes + chunk, aiff ? "SSND" : "data", 4) == 0)
            out.write (bytes + chunk, size);
        chunk += size;
    }
    return tovek::testing::withContainerLengthOfItsSize (out.getMemoryBlock(), aiff);
}

// Every WAV and AIFF file that loaded before gives the same samples, bit for
// bit, as the framework's reader gives on a copy of it with nothing but its
// format and its sample data: depths, float, extensible headers, AIFC byte
// orders, one to six channels, odd lengths, with and without metadata
// chunks, before and after the samples.
TEST (CabinetImpulseFiles, ValidFilesGiveTheSamplesTheFrameworkReadsFromThem)
{
    using tovek::testing::PcmFields;
    using tovek::testing::rawChunk;
    ImpulseFolder folder;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "Open 2x12, close microphone");
    metadata.set (juce::WavAudioFormat::riffInfoTitle, "Open 2x12");
    metadata.set ("MidiUnityNote", "60");
    metadata.set ("NumSampleLoops", "0");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "10");
    metadata.set ("NumCueLabels", "1");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "hit");

    const auto written = [&] (const char* extension, int channels, int length, int bits, bool withMetadata)
    {
        juce::MemoryBlock bytes;
        auto* format = formats.findFormatForFileExtension (extension);
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            new juce::MemoryOutputStream (bytes, false), 44100.0, (unsigned int) channels, bits, withMetadata ? metadata : juce::StringPairArray(), 0));
        EXPECT_NE (writer, nullptr);
        auto audio = noise (channels, length, channels * 1000 + length);
        audio.applyGain (0.9f);
        writer->writeFromAudioSampleBuffer (audio, 0, length);
        writer.reset();
        return bytes;
    };
    const auto made = [] (bool aiff, const char* compression, int channels, int bits, bool isFloat = false)
    {
        PcmFields fields;
        fields.aiff = aiff;
        fields.compression = compression;
        fields.channels = channels;
        fields.bits = bits;
        fields.formatTag = isFloat ? 3 : 1;
        if (isFloat)
        {
            auto audio = noise (channels, 301, bits);
            for (int i = 0; i < 301; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const auto bitsOfSample = juce::ByteOrder::swapIfLittleEndian (*reinterpret_cast<const juce::uint32*> (audio.getReadPointer (c, i)));
                    const auto stored = aiff ? bitsOfSample : juce::ByteOrder::swap (bitsOfSample);
                    fields.data.append (&stored, 4);
                }
        }
        else
        {
            fields.data = containerSamples (bits, bits, aiff && std::strcmp (compression, "sowt") != 0, 301 * channels);
        }
        return tovek::testing::pcmFileBytes (fields);
    };

    juce::MemoryOutputStream info;
    info.write ("INFOINAM", 8);
    info.writeInt (10);
    info.write ("Open 2x12", 10);
    const std::vector<tovek::testing::RawChunk> trailing { rawChunk ("LIST", info.getMemoryBlock()), rawChunk ("bext", juce::MemoryBlock (602, true)),
                                                           rawChunk ("smpl", juce::MemoryBlock (36, true)), rawChunk ("cue ", juce::MemoryBlock (28, true)) };

    struct Case
    {
        juce::String name;
        juce::MemoryBlock file;
    };
    std::vector<Case> cases;
    for (const auto* extension : { ".wav", ".aiff" })
        for (const int bits : { 8, 16, 24, 32 })
            for (const int channels : { 1, 2, 6 })
                for (const bool withMetadata : { false, true })
                {
                    if (juce::String (extension) == ".aiff" && bits == 32)
                        continue;
                    const int length = bits == 16 ? 1 : 301 + channels;
                    cases.push_back ({ "written-" + juce::String (bits) + "-" + juce::String (channels) + (withMetadata ? "-metadata" : "") + extension,
                                       written (extension, channels, length, bits, withMetadata) });
                }
    for (const bool withMetadata : { false, true })
    {
        const auto add = [&] (const juce::String& name, bool aiff, juce::MemoryBlock bytes)
        {
            cases.push_back ({ name + (withMetadata ? "-metadata" : "") + (aiff ? ".aiff" : ".wav"),
                               withMetadata ? tovek::testing::withChunksAppended (bytes, aiff, trailing) : bytes });
        };
        add ("integer-32", false, made (false, nullptr, 2, 32));
        add ("float-32", false, made (false, nullptr, 1, 32, true));
        add ("sowt-16", true, made (true, "sowt", 2, 16));
        add ("sowt-24", true, made (true, "sowt", 1, 24));
        add ("twos-24", true, made (true, "twos", 6, 24));
        add ("fl32", true, made (true, "fl32", 2, 32, true));
        add ("integer-32", true, made (true, "NONE", 1, 32));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const bool aiff = c.name.endsWith (".aiff");
        const auto file = folder.writeBytes (c.name, c.file);
        const auto bare = formatAndDataOnly (c.file, aiff);
        ASSERT_LT (bare.getSize() + (c.name.contains ("metadata") ? 40 : 0), c.file.getSize() + 1);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.findFormatForFileExtension (aiff ? ".aiff" : ".wav")
                                                             ->createReaderFor (new juce::MemoryInputStream (bare, false), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> expected (juce::jmin ((int) reader->numChannels, 2), (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (expected.getArrayOfWritePointers(), expected.getNumChannels(), 0, expected.getNumSamples()));

        CabinetConvolution stage;
        ASSERT_EQ (stage.loadImpulseFile (file), juce::String());
        const auto got = Access::pendingCopy (stage);
        EXPECT_EQ (Access::pendingRate (stage), reader->sampleRate);
        ASSERT_EQ (got.getNumChannels(), expected.getNumChannels());
        for (int channel = 0; channel < got.getNumChannels(); ++channel)
            EXPECT_TRUE (sameSamples (got, channel, expected, channel)) << "channel " << channel;
    }
}

// A file that another program cuts after it was opened and checked, while it
// is read: the framework's PCM readers take what is missing as silence and
// report success, and its FLAC reader asks for the missing bytes for ever.
// The read fails instead, in every format, in a child process with a time
// bound.
TEST (CabinetImpulseFiles, AFileCutWhileItIsReadFailsTheRead)
{
    ImpulseFolder folder;

    for (const auto* extension : { ".wav", ".aiff", ".flac", ".ogg" })
    {
        SCOPED_TRACE (extension);
        const auto file = folder.write (juce::String ("cut") + extension, noise (2, 96000, 4), 48000.0, 16);
        const auto answer = tovek::testing::runInChildWithin (std::chrono::seconds (20), [&]() -> std::string
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            tovek::ImpulseFileReader opened (formats, file);
            if (opened.get() == nullptr || ! opened.holdsDeclaredAudio())
                return "not opened";

            if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() / 3)) != 0)
                return "not cut";
            juce::AudioBuffer<float> audio (2, (int) opened.get()->lengthInSamples);
            return opened.get()->read (audio.getArrayOfWritePointers(), 2, 0, audio.getNumSamples()) ? "read" : "refused";
        });

        EXPECT_TRUE (answer.has_value()) << "the read hung or crashed";
        if (answer.has_value())
        {
            EXPECT_EQ (*answer, "refused");
        }
    }
}

// A 16-bit mono WAV file declaring `samples` at `rate`, a spike first and
// zeros after it, written as a sparse file: a few kilobytes on disk, however
// many samples it holds.
juce::File writeSparseWav (const juce::File& file, double rate, juce::int64 samples)
{
    auto bytes = monoWavHeader ((juce::uint32) rate, (juce::uint32) (2 * samples));
    const juce::int16 spike = 16384;
    bytes.append (&spike, sizeof (spike));
    file.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (44 + 2 * samples)), 0);
    return file;
}

// A response is resampled to the host's rate, so a file of more samples than
// 10 seconds at 768 kHz is refused before anything is allocated for it,
// whatever its rate; one of that many still loads.
TEST (CabinetImpulseFiles, MoreSamplesThanTenSecondsAt768kHzAreRefusedUnread)
{
    ImpulseFolder folder;
    const auto before = folder.write ("before.wav", taggedAudio (1, 17), 96000.0, 32);
    const std::string tooMany = "The impulse response has too many samples: at most 7,680,000, 10 seconds at 768 kHz.|before.wav";

    struct Case
    {
        const char* name;
        double rate;
        juce::int64 samples;
        std::string expected;
    };
    const Case cases[] {
        { "most-samples.wav", 1.0e6, 7680000, "|most-samples.wav" },
        { "one-sample-too-many.wav", 1.0e6, 7680001, tooMany },
        { "four-gigabytes.wav", 2.0e8, 2000000000, tooMany },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = loadInChildAfter (before, writeSparseWav (folder.file (c.name), c.rate, c.samples));

        ASSERT_TRUE (answer.has_value()) << "the load hung or crashed";
        EXPECT_EQ (*answer, c.expected);
    }
}

// A damaged disk changes bytes anywhere, most harmfully in a header: a byte
// set or a bit flipped, a 32-bit field overwritten, the file cut short.
juce::MemoryBlock damage (const juce::MemoryBlock& original, juce::Random& random)
{
    juce::MemoryBlock block (original);
    auto byteAt = [&] (int i) -> juce::uint8& { return static_cast<juce::uint8*> (block.getData())[i]; };
    const int headerBytes = juce::jmin (64, (int) block.getSize());

    for (int round = 1 + random.nextInt (3); --round >= 0;)
    {
        const int size = (int) block.getSize();
        switch (random.nextInt (5))
        {
            case 0: byteAt (random.nextInt (headerBytes)) = (juce::uint8) random.nextInt (256); break;
            case 1: byteAt (random.nextInt (size)) ^= (juce::uint8) (1 << random.nextInt (8)); break;
            case 2:
            {
                const juce::uint32 words[] { 0, 1, 0x7fffffff, 0x80000000, 0xffffffff, (juce::uint32) random.nextInt() };
                const auto word = words[random.nextInt ((int) std::size (words))];
                // A file cut to fewer than four bytes takes what fits.
                const int at = random.nextInt (juce::jmax (1, headerBytes - 3));
                for (int i = 0; i < 4 && at + i < size; ++i)
                    byteAt (at + i) = (juce::uint8) (word >> (8 * i));
                break;
            }
            case 3: block.setSize ((size_t) (1 + random.nextInt (size - 1))); break;
            default: byteAt (random.nextInt (size)) = (juce::uint8) random.nextInt (256); break;
        }
    }
    return block;
}

// Damaged copies of a response in each format, each loaded in a child process
// with a time bound onto a stage holding a response of its own: none may hang
// or crash, and one refused leaves that response in place.
TEST (CabinetImpulseFiles, DamagedFilesHangNothingCrashNothingAndRefusedOnesChangeNothing)
{
    ImpulseFolder folder;
    const auto before = folder.write ("before.wav", taggedAudio (1, 17), 96000.0, 32);
    const auto response = tovek::testing::makeDecayingNoiseImpulse (4000, 2);
    juce::Random random (20261216);
    int loaded = 0, refused = 0;

    for (const auto* extension : { ".wav", ".aiff", ".flac", ".ogg" })
    {
        juce::MemoryBlock valid;
        ASSERT_TRUE (folder.write (juce::String ("valid") + extension, response, 48000.0, 16).loadFileAsData (valid));

        for (int i = 0; i < 250; ++i)
        {
            const auto name = "damaged-" + juce::String (i) + extension;
            SCOPED_TRACE (name.toStdString());
            const auto path = folder.writeBytes (name, damage (valid, random));
            const auto answer = loadInChildAfter (before, path);

            ASSERT_TRUE (answer.has_value()) << "the load hung or crashed";
            ASSERT_NE (answer->find ('|'), std::string::npos) << *answer;
            if (answer->front() == '|')
            {
                ++loaded;
                EXPECT_EQ (*answer, ("|" + name).toStdString());
            }
            else
            {
                ++refused;
                EXPECT_EQ (answer->substr (answer->rfind ('|')), "|before.wav") << *answer;
            }
        }
    }

    // Both outcomes must be well represented, or the test proves little.
    EXPECT_GT (loaded, 50);
    EXPECT_GT (refused, 50);
}

// Samples that are not finite, or sums that overflow, never leave the stage,
// with the cabinet on or off, and dealing with them allocates nothing; the
// engine is cleared of them, so the next blocks sound as ever.
TEST_F (PreparedStage, NonFiniteSamplesNeverLeaveTheStage)
{
    // Longer than the probe's flush: a fault left in the engine would still ring.
    const auto room = tovek::testing::makeDecayingNoiseImpulse (20000, 3);
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("room.wav", room, 48000.0, 32)), juce::String());
    const auto hearsTheRoom = [&] (const auto& b) { return hears (b, 0, room, 0) && hears (b, 1, room, 1); };
    ASSERT_TRUE (waitForResponse (stage, hearsTheRoom, room.getNumSamples() + blockSize));

    struct Case
    {
        const char* name;
        float value;
        bool enabled;
    };
    const Case cases[] {
        { "infinity, cabinet on", std::numeric_limits<float>::infinity(), true },
        { "NaN, cabinet on", std::numeric_limits<float>::quiet_NaN(), true },
        { "overflowing sums, cabinet on", 3e38f, true },
        { "infinity, cabinet off", -std::numeric_limits<float>::infinity(), false },
        { "NaN, cabinet off", std::numeric_limits<float>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto block = noise (2, blockSize, 9);
        for (int n = 100; n < 140; ++n)
            block.setSample (n % 2, n, c.value);

        for (int i = 0; i < 3; ++i)
        {
            tovek::testing::ScopedHeapCounter counter;
            stage.process (block, c.enabled);
            counter.stop();
            ASSERT_EQ (counter.allocations() + counter.frees(), 0) << "block " << i;
            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < blockSize; ++n)
                    ASSERT_TRUE (std::isfinite (block.getSample (channel, n))) << "block " << i << " channel " << channel << " sample " << n;
        }

        juce::AudioBuffer<float> on (2, blockSize);
        on.clear();
        stage.process (on, true); // back to fully wet before the probe
        EXPECT_TRUE (hearsTheRoom (probe (stage, room.getNumSamples() + blockSize)));
    }
}

// Many long responses loaded one after the other while the stage plays: a
// response waits in the slot, where the next load replaces it, while the
// engine builds the one handed over before it, so the engine is never more
// than one response behind the player's choice. The responses are slow to
// build and quick to load (10 s at 8 kHz for a host at 384 kHz), so loads
// come far faster than the engine can build.
TEST (CabinetLoads, LoadsFasterThanTheEngineBuildsReplaceEachOtherAndTheLastIsHeard)
{
    ImpulseFolder folder;
    CabinetConvolution stage;
    stage.prepare (384000.0, blockSize);
    const long atStart = Access::handedOver (stage);

    const juce::File rooms[] { folder.write ("room-a.wav", tovek::testing::makeDecayingNoiseImpulse (80000, 1), 8000.0, 16),
                               folder.write ("room-b.wav", tovek::testing::makeDecayingNoiseImpulse (80000, 2), 8000.0, 16) };
    const auto last = spike (0.5f, 2, 64);
    const auto lastFile = folder.write ("last.wav", last, 384000.0, 32);

    constexpr int loads = 40;
    juce::AudioBuffer<float> block (2, blockSize);

    for (int load = 0; load < loads; ++load)
    {
        ASSERT_EQ (stage.loadImpulseFile (load + 1 == loads ? lastFile : rooms[load % 2]), juce::String());
        block.clear();
        stage.process (block, true);
    }

    const long handedDuringTheLoads = Access::handedOver (stage) - atStart;
    EXPECT_GE (handedDuringTheLoads, 1);
    EXPECT_LE (handedDuringTheLoads, loads / 4) << "the engine was handed nearly every load";

    // The engine builds the room it was handed, then the last response; each
    // build of a room takes a good part of a second, and longer on a busy machine.
    EXPECT_TRUE (waitForResponse (stage, [&] (const auto& b) { return hears (b, 0, last) && hears (b, 1, last); }, blockSize,
                                  std::chrono::seconds (60)));
    EXPECT_FALSE (Access::pendingValid (stage));
    EXPECT_EQ (stage.getImpulseName(), "last.wav");
}

//==============================================================================
TEST_F (PreparedStage, OneChannelServesBothAndTwoChannelsAreKeptApart)
{
    const auto mono = spike (0.5f, 1);
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("mono.wav", mono, 48000.0, 32)), juce::String());
    EXPECT_TRUE (waitForResponse (stage, [&] (const auto& b) { return hears (b, 0, mono) && hears (b, 1, mono); }));

    juce::AudioBuffer<float> stereo (2, 8);
    stereo.clear();
    stereo.setSample (0, 0, 0.25f);
    stereo.setSample (1, 3, -0.75f);
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("stereo.wav", stereo, 48000.0, 32)), juce::String());
    EXPECT_TRUE (waitForResponse (stage, [&] (const auto& b) { return hears (b, 0, stereo, 0) && hears (b, 1, stereo, 1); }));
}

TEST_F (PreparedStage, TwoLoadsBeforeABlockHandOverOnlyTheSecond)
{
    ASSERT_TRUE (hears (probe (stage), 0, defaultResponse));
    const auto first = spike (0.5f, 0);
    const auto second = spike (0.25f, 3);

    ASSERT_EQ (stage.loadImpulseFile (folder.write ("first.wav", first, 48000.0, 32)), juce::String());
    EXPECT_EQ (stage.getImpulseName(), "first.wav");
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("second.wav", second, 48000.0, 32)), juce::String());
    EXPECT_EQ (stage.getImpulseName(), "second.wav");
    EXPECT_TRUE (sameSamples (Access::pendingCopy (stage), 0, second, 0));

    bool firstEverHeard = false;
    const bool secondHeard = waitForResponse (stage, [&] (const auto& b)
    {
        firstEverHeard = firstEverHeard || b.getSample (0, 0) > 0.1f;
        return hears (b, 0, second) && hears (b, 1, second);
    });

    EXPECT_TRUE (secondHeard);
    EXPECT_FALSE (firstEverHeard);
    EXPECT_FALSE (Access::pendingValid (stage));
    EXPECT_EQ (Access::pendingCopy (stage).getNumSamples(), 0) << "the pending storage went to the engine";
}

TEST_F (PreparedStage, HeldLockLeavesTheResponsePendingUntilTheNextBlock)
{
    ASSERT_TRUE (hears (probe (stage), 0, defaultResponse));
    const auto next = spike (0.5f, 2);
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("next.wav", next, 48000.0, 32)), juce::String());

    auto& lock = Access::lock (stage);
    lock.enter();

    // The audio side must neither wait for the lock nor take the response.
    auto processing = std::async (std::launch::async, [this]
    {
        std::vector<juce::AudioBuffer<float>> heard;
        for (int i = 0; i < 10; ++i)
        {
            heard.push_back (probe (stage));
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        return heard;
    });

    const bool finished = processing.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    lock.exit();
    ASSERT_TRUE (finished) << "process waited for the lock";

    for (const auto& block : processing.get())
        EXPECT_TRUE (hears (block, 0, defaultResponse));

    EXPECT_TRUE (Access::pendingValid (stage));

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    stage.process (block, true);
    EXPECT_FALSE (Access::pendingValid (stage));
    EXPECT_TRUE (waitForResponse (stage, [&] (const auto& b) { return hears (b, 0, next); }));
}

TEST_F (PreparedStage, ResponseOfAnotherRateIsHandedOverAtItsOwnRate)
{
    // One sample at 24 kHz lasts two host samples: brought to 48 kHz by the
    // engine it spreads over several samples. Taken as a 48 kHz response it
    // would stay a single sample of 0.5.
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("half-rate.wav", spike (0.5f, 0, 64), 24000.0, 32)), juce::String());
    EXPECT_EQ (Access::pendingRate (stage), 24000.0);
    EXPECT_TRUE (waitForResponse (stage, [] (const auto& b)
    {
        return b.getSample (0, 0) > 0.01f && b.getSample (0, 0) < 0.25f && b.getSample (0, 1) > 0.1f
            && std::abs (b.getSample (0, 100)) < 1e-3f;
    }));
}

//==============================================================================
// The cross-fade, measured with a response of a plain gain of one half, so
// that wet = dry / 2 and the mix amount g reads back as 2 (1 - out / in).
struct CrossFade : ::testing::TestWithParam<int>
{
    ImpulseFolder folder;
    CabinetConvolution stage;

    void prepareWithHalfGain (int maximumBlockSize)
    {
        ASSERT_EQ (stage.loadImpulseFile (folder.write ("half.wav", spike (0.5f, 0, 1), 48000.0, 32)), juce::String());
        stage.prepare (hostRate, maximumBlockSize);
    }

    static float mixAmount (float in, float out) { return 2.0f * (1.0f - out / in); }
};

TEST_F (CrossFade, OnFromTheFirstBlockIsFullyWetFromTheFirstSample)
{
    prepareWithHalfGain (blockSize);
    auto audio = noise (2, blockSize, 2);
    const auto input = audio;
    stage.process (audio, true);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < blockSize; ++n)
            ASSERT_NEAR (audio.getSample (c, n), 0.5f * input.getSample (c, n), 1e-5f) << "channel " << c << " sample " << n;
}

TEST_F (CrossFade, OffFromTheFirstBlockIsExactlyTheInput)
{
    prepareWithHalfGain (blockSize);
    auto audio = noise (2, blockSize, 3);
    const auto input = audio;
    stage.process (audio, false);
    EXPECT_TRUE (sameSamples (audio, 0, input, 0));
    EXPECT_TRUE (sameSamples (audio, 1, input, 1));
}

TEST_P (CrossFade, SwitchingOffFallsLinearlyOver20msThenIsBitIdentical)
{
    prepareWithHalfGain (GetParam());
    auto warmUp = noise (2, 1024, 4);
    stage.process (warmUp, true);

    // One buffer longer than the fade; with small maximum block sizes it is
    // processed in several chunks and the ramp has to carry across them.
    auto audio = noise (3, 2000, 5);
    for (int n = 0; n < audio.getNumSamples(); ++n)
        for (int c = 0; c < 3; ++c)
            if (std::abs (audio.getSample (c, n)) < 0.05f)
                audio.setSample (c, n, 0.05f);
    const auto input = audio;
    stage.process (audio, false);

    for (int n = 0; n < 959; ++n)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (mixAmount (input.getSample (c, n), audio.getSample (c, n)), 1.0f - (float) (n + 1) / 960.0f, 2e-4f)
                << "channel " << c << " sample " << n;

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (audio.getReadPointer (c, 959), input.getReadPointer (c, 959), sizeof (float) * (2000 - 959)))
            << "channel " << c << " is exactly dry from sample 959 on";

    EXPECT_TRUE (sameSamples (audio, 2, input, 2)) << "a third channel is left alone";

    auto later = noise (2, 700, 6);
    const auto laterInput = later;
    stage.process (later, false);
    EXPECT_TRUE (sameSamples (later, 0, laterInput, 0));
    EXPECT_TRUE (sameSamples (later, 1, laterInput, 1));
}

INSTANTIATE_TEST_SUITE_P (MaximumBlockSizes, CrossFade, ::testing::Values (4096, 512, 100));

TEST (CabinetChunks, LongBuffersSoundAsIfProcessedWhole)
{
    CabinetConvolution whole, chunked;
    whole.prepare (hostRate, 4096);
    chunked.prepare (hostRate, 96);

    for (int block = 0; block < 6; ++block)
    {
        auto a = noise (2, 3000, 10 + block);
        auto b = a;
        const bool enabled = block != 2;
        whole.process (a, enabled);
        chunked.process (b, enabled);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < a.getNumSamples(); ++n)
                ASSERT_NEAR (a.getSample (c, n), b.getSample (c, n), 1e-4f) << "block " << block << " channel " << c << " sample " << n;
    }
}

//==============================================================================
// The stage against the convolution sum itself, worked out in double
// precision in the time domain. A partitioned engine goes wrong at its seams:
// between partitions, between the part of the response convolved at the
// host's block size and the longer partitions after it, and where a host's
// block does not fill a partition. The block sizes reach them: one sample,
// odd sizes, sizes far below and above the partitions, and every run sends a
// shorter block now and then, as hosts do. The long responses reach past the
// stage's head (the 8192 samples convolved at the host's block size) into
// one partition of the rest, or into several and a partial last one.
struct ExactCase
{
    int responseLength;
    int maximumBlockSize;
};

struct ExactConvolution : ::testing::TestWithParam<ExactCase>
{
    static constexpr int burstLength = 1500;

    // Channel c: a unit impulse at sample 0 (so the response itself starts
    // the output), then noise, then silence while the response rings out.
    static juce::AudioBuffer<float> makeInput (int length)
    {
        juce::Random random (11);
        juce::AudioBuffer<float> input (2, length);
        input.clear();
        for (int c = 0; c < 2; ++c)
        {
            input.setSample (c, 0, 1.0f);
            for (int n = 1; n < burstLength; ++n)
                input.setSample (c, n, random.nextFloat() - 0.5f);
        }
        return input;
    }

    // The host's blocks: two full ones, then a third of one.
    static int blockLength (int index, int maximumBlockSize)
    {
        return index % 3 == 2 ? juce::jmax (1, maximumBlockSize / 3) : maximumBlockSize;
    }
};

TEST_P (ExactConvolution, OutputIsTheConvolutionSumFromTheFirstSample)
{
    const auto [responseLength, maximumBlockSize] = GetParam();
    const auto response = tovek::testing::makeDecayingNoiseImpulse (responseLength, responseLength);
    const int length = burstLength + responseLength;
    const auto input = makeInput (length);

    ImpulseFolder folder;
    CabinetConvolution stage;
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("room.wav", response, hostRate, 32)), juce::String());
    stage.prepare (hostRate, maximumBlockSize);

    auto output = input;
    for (int start = 0, index = 0; start < length; ++index)
    {
        const int n = juce::jmin (blockLength (index, maximumBlockSize), length - start);
        juce::AudioBuffer<float> part (output.getArrayOfWritePointers(), 2, start, n);
        stage.process (part, true);
        start += n;
    }

    for (int c = 0; c < 2; ++c)
    {
        // Single-precision rounding of a sum is a few float epsilons of the
        // size of its terms: the tolerance is relative to the largest sum of
        // magnitudes. A sample out of place, or a partition missing or
        // counted twice, is off by a part of the response itself: a hundred
        // times the tolerance and more, even at the response's quiet end.
        std::vector<double> expected ((size_t) length, 0.0), magnitudes ((size_t) length, 0.0);
        const float* x = input.getReadPointer (c);
        const float* h = response.getReadPointer (c);

        for (int k = 0; k < burstLength; ++k)
            for (int j = 0; j < responseLength && k + j < length; ++j)
            {
                expected[(size_t) (k + j)] += (double) x[k] * (double) h[j];
                magnitudes[(size_t) (k + j)] += std::abs ((double) x[k] * (double) h[j]);
            }

        const double tolerance = 8.0 * std::numeric_limits<float>::epsilon() * *std::max_element (magnitudes.begin(), magnitudes.end());
        EXPECT_NEAR (output.getSample (c, 0), h[0], tolerance) << "channel " << c << ": the response must start at sample 0";

        double largestError = 0.0;
        int worstSample = 0;
        for (int n = 0; n < length; ++n)
        {
            const double error = std::abs ((double) output.getSample (c, n) - expected[(size_t) n]);
            if (error > largestError)
            {
                largestError = error;
                worstSample = n;
            }
        }

        EXPECT_LE (largestError, tolerance) << "channel " << c << ", worst at sample " << worstSample << " of " << length;
    }
}

INSTANTIATE_TEST_SUITE_P (ResponsesAndBlockSizes, ExactConvolution,
                          ::testing::Values (ExactCase { 300, 1 }, ExactCase { 300, 37 }, ExactCase { 300, 1000 },
                                             ExactCase { 300, 4096 },
                                             ExactCase { 9001, 1 }, ExactCase { 30011, 37 }, ExactCase { 30011, 64 },
                                             ExactCase { 30011, 1000 }, ExactCase { 30011, 8192 },
                                             ExactCase { 30011, 10007 }),
                          [] (const auto& testInfo)
                          {
                              return "response" + std::to_string (testInfo.param.responseLength) + "_block"
                                   + std::to_string (testInfo.param.maximumBlockSize);
                          });

// A long response loaded while the stage plays the default is heard whole,
// start and tail, once the engine has changed over.
TEST_F (PreparedStage, LongResponseLoadedWhilePlayingIsHeardWhole)
{
    ASSERT_TRUE (hears (probe (stage), 0, defaultResponse));
    const auto room = tovek::testing::makeDecayingNoiseImpulse (20000, 5);
    ASSERT_EQ (stage.loadImpulseFile (folder.write ("room.wav", room, 48000.0, 32)), juce::String());

    EXPECT_TRUE (waitForResponse (stage, [&] (const auto& b) { return hears (b, 0, room, 0) && hears (b, 1, room, 1); },
                                  room.getNumSamples() + blockSize));
}

//==============================================================================
TEST (HeapCounter, CountsOnlyTheCurrentThread)
{
    tovek::testing::ScopedHeapCounter counter;
    // Through a volatile pointer, so the compiler cannot drop the pairs.
    int* volatile value = new int (3);
    delete value;
    void* volatile block = std::malloc (40);
    block = std::realloc (block, 4000);
    std::free (block);
    std::thread ([] { std::vector<int> elsewhere (100); }).join();
    counter.stop();

    EXPECT_GE (counter.allocations(), 3);
    EXPECT_GE (counter.frees(), 3);

    const auto afterStop = counter.getCounts();
    std::vector<int> uncounted (10);
    EXPECT_EQ (counter.allocations(), afterStop.allocations);
}

TEST (HeapCounter, ThreadsOtherThanTheCountedOneAreNotCounted)
{
    std::atomic<long> counted { -1 };
    std::thread quiet ([&]
    {
        tovek::testing::ScopedHeapCounter counter;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        counter.stop();
        counted = counter.allocations();
    });

    for (int i = 0; i < 1000; ++i)
        std::vector<int> busy (1000);

    quiet.join();

    EXPECT_EQ (counted.load(), 0);
}

// The processing thread runs blocks continuously, switching the cabinet on
// and off, while the message side hands over new responses (a short one, the
// longest one allowed, the default); every response is taken over by a
// counted block.
TEST_F (PreparedStage, ProcessAllocatesNothingIncludingHandOverBlocks)
{
    const auto responseFile = folder.write ("short.wav", spike (0.5f, 4, 256), 44100.0, 32);
    const auto longFile = folder.write ("ten-seconds.wav", tovek::testing::makeDecayingNoiseImpulse (480000), 48000.0, 32);
    std::atomic<bool> done { false };
    std::atomic<long> blocks { 0 };
    tovek::testing::HeapCounts counts;

    std::thread audio ([&]
    {
        auto buffer = noise (2, blockSize, 7);
        tovek::testing::ScopedHeapCounter counter;

        for (long i = 0; ! done || i < 200; ++i)
        {
            stage.process (buffer, (i / 40) % 2 == 0);
            blocks = i + 1;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        counter.stop();
        counts = counter.getCounts();
    });

    int handedOver = 0;

    for (int load = 0; load < 12; ++load)
    {
        if (load % 3 == 0)
            EXPECT_EQ (stage.loadImpulseFile (responseFile), juce::String());
        else if (load % 3 == 1)
            EXPECT_EQ (stage.loadImpulseFile (longFile), juce::String());
        else
            stage.loadDefaultImpulse();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (Access::pendingValid (stage) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        handedOver += Access::pendingValid (stage) ? 0 : 1;
        // Let the engine build the response and change over to it.
        std::this_thread::sleep_for (std::chrono::milliseconds (load % 3 == 1 ? 250 : 60));
    }

    done = true;
    audio.join();

    EXPECT_EQ (handedOver, 12);
    EXPECT_GT (blocks.load(), 200);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}
