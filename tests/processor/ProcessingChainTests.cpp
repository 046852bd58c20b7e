// The signal path: preparation, pieces, downmix, the cabinet switch, the
// output trim, the whole chain at the host rates and block sizes, and the
// audio thread's real-time rules.

#include "AllocationCounter.h"
#include "CircuitModel.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <thread>

//==============================================================================
// Counts blocking lock calls made on the current thread. Waiting on a mutex,
// a reader-writer lock or a condition variable is what the audio thread must
// never do; a lock that is only tried (trylock) is allowed.
namespace
{
thread_local long* activeLockCount = nullptr;

template <typename Function>
Function nextSymbol (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RwFunction = int (*) (pthread_rwlock_t*);
using WaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*);
using TimedWaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);

MutexFunction realMutexLock = nullptr;
RwFunction realReadLock = nullptr;
RwFunction realWriteLock = nullptr;
WaitFunction realCondWait = nullptr;
TimedWaitFunction realCondTimedWait = nullptr;

__attribute__ ((constructor)) void resolveLockFunctions()
{
    realMutexLock = nextSymbol<MutexFunction> ("pthread_mutex_lock");
    realReadLock = nextSymbol<RwFunction> ("pthread_rwlock_rdlock");
    realWriteLock = nextSymbol<RwFunction> ("pthread_rwlock_wrlock");
    realCondWait = nextSymbol<WaitFunction> ("pthread_cond_wait");
    realCondTimedWait = nextSymbol<TimedWaitFunction> ("pthread_cond_timedwait");
}

inline void countLock() noexcept
{
    if (auto* count = activeLockCount)
        ++*count;
}

class ScopedLockCounter
{
public:
    ScopedLockCounter() noexcept : previous (activeLockCount) { activeLockCount = &count; }
    ~ScopedLockCounter() { stop(); }
    void stop() noexcept
    {
        if (activeLockCount == &count)
            activeLockCount = previous;
    }
    long locks() const noexcept { return count; }

private:
    long count = 0;
    long* previous = nullptr;
};
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    countLock();
    if (realMutexLock == nullptr)
        resolveLockFunctions();
    return realMutexLock (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    countLock();
    return realReadLock (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    countLock();
    return realWriteLock (lock);
}

int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    countLock();
    return realCondWait (condition, mutex);
}

int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* time)
{
    countLock();
    return realCondTimedWait (condition, mutex, time);
}
}

//==============================================================================
namespace
{
using namespace tovek::testing;

class ProcessingChainTest : public ::testing::Test
{
protected:
    static std::unique_ptr<TovekProcessor> makeProcessor (double rate, int blockSize, bool cabinetOn = true)
    {
        auto processor = std::make_unique<TovekProcessor>();
        setParameter (*processor, "cabinet", cabinetOn ? 1.0f : 0.0f);
        processor->prepareToPlay (rate, blockSize);
        return processor;
    }

    static juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& source)
    {
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (source);
        return copy;
    }

    static bool isSilent (const juce::AudioBuffer<float>& audio)
    {
        return audio.getMagnitude (0, audio.getNumSamples()) == 0.0f;
    }

    static bool allFinite (const juce::AudioBuffer<float>& audio)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (audio.getSample (c, i)))
                    return false;
        return true;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::MidiBuffer midi;
};

TEST_F (ProcessingChainTest, UnpreparedProcessorOutputsSilenceAndPreparesNormallyLater)
{
    TovekProcessor processor;
    auto audio = makeGuitarLikeSignal (48000.0, 512);
    processor.processBlock (audio, midi);
    EXPECT_TRUE (isSilent (audio));

    processor.prepareToPlay (48000.0, 512);
    audio = makeGuitarLikeSignal (48000.0, 2048);
    renderInBlocks (processor, audio, 512);
    EXPECT_TRUE (allFinite (audio));
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 1.0e-3f);
}

TEST_F (ProcessingChainTest, BlockSizeZeroOrNegativePreparesForSingleSamples)
{
    const auto input = makeGuitarLikeSignal (48000.0, 300);
    auto reference = copyOf (input);
    makeProcessor (48000.0, 1)->processBlock (reference, midi);
    ASSERT_FALSE (isSilent (reference)); // a processor left unprepared would be silent

    for (int blockSize : { 0, -3 })
    {
        SCOPED_TRACE (blockSize);
        auto audio = copyOf (input);
        makeProcessor (48000.0, blockSize)->processBlock (audio, midi);
        EXPECT_TRUE (bitIdentical (audio, reference, 0));
        EXPECT_TRUE (bitIdentical (audio, reference, 1));
    }
}

TEST_F (ProcessingChainTest, LongBlockIsProcessedInPiecesOfThePreparedSize)
{
    const auto input = makeGuitarLikeSignal (48000.0, 2000);

    auto whole = copyOf (input);
    auto wholeProcessor = makeProcessor (48000.0, 256);
    renderInBlocks (*wholeProcessor, whole, 1000);

    auto pieces = copyOf (input);
    auto piecesProcessor = makeProcessor (48000.0, 256);
    juce::MidiBuffer midiBuffer;
    int start = 0;
    for (int round = 0; round < 2; ++round)
        for (int length : { 256, 256, 256, 232 })
        {
            // An empty block between them processes nothing and moves nothing on.
            juce::AudioBuffer<float> empty (pieces.getArrayOfWritePointers(), 2, start, 0);
            piecesProcessor->processBlock (empty, midiBuffer);

            juce::AudioBuffer<float> block (pieces.getArrayOfWritePointers(), 2, start, length);
            piecesProcessor->processBlock (block, midiBuffer);
            start += length;
        }

    EXPECT_TRUE (bitIdentical (whole, pieces, 0));
    EXPECT_TRUE (bitIdentical (whole, pieces, 1));
}

TEST_F (ProcessingChainTest, EachPreparationStartsTheChainAfresh)
{
    for (bool cabinetOn : { false, true })
    {
        SCOPED_TRACE (cabinetOn ? "cabinet on" : "cabinet off");
        auto fresh = makeGuitarLikeSignal (44100.0, 2048);
        makeProcessor (44100.0, 512, cabinetOn)->processBlock (fresh, midi);

        // Played before at another rate and size, with the trim ramping.
        auto used = makeProcessor (96000.0, 128, cabinetOn);
        auto before = makeGuitarLikeSignal (96000.0, 3000);
        renderInBlocks (*used, before, 128);
        setParameter (*used, "outputTrim", -12.0f);
        renderInBlocks (*used, before, 128);
        setParameter (*used, "outputTrim", 0.0f);
        used->releaseResources();
        used->prepareToPlay (44100.0, 512);
        auto again = makeGuitarLikeSignal (44100.0, 2048);
        used->processBlock (again, midi);

        EXPECT_TRUE (bitIdentical (again, fresh, 0));
        EXPECT_TRUE (bitIdentical (again, fresh, 1));
    }
}

TEST_F (ProcessingChainTest, StereoAndMonoInputsAreDownmixedToTheirMean)
{
    const auto signal = makeGuitarLikeSignal (48000.0, 1024, 1);

    // Left = 2x, right = 0 averages to exactly x.
    juce::AudioBuffer<float> uneven (2, 1024);
    uneven.clear();
    uneven.addFrom (0, 0, signal, 0, 0, 1024, 2.0f);
    makeProcessor (48000.0, 256)->processBlock (uneven, midi);

    juce::AudioBuffer<float> even (2, 1024);
    even.copyFrom (0, 0, signal, 0, 0, 1024);
    even.copyFrom (1, 0, signal, 0, 0, 1024);
    makeProcessor (48000.0, 256)->processBlock (even, midi);

    EXPECT_TRUE (bitIdentical (uneven, even, 0));
    EXPECT_TRUE (bitIdentical (uneven, even, 1));

    // A mono input bus feeds its one channel straight in.
    TovekProcessor monoIn;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (monoIn.setBusesLayout (layout));
    monoIn.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> mono (2, 1024);
    mono.copyFrom (0, 0, signal, 0, 0, 1024);
    mono.copyFrom (1, 0, signal, 0, 0, 1024); // the output's second channel; not an input
    mono.applyGain (1, 0, 1024, -7.0f);
    monoIn.processBlock (mono, midi);

    EXPECT_TRUE (bitIdentical (mono, even, 0));
    EXPECT_TRUE (bitIdentical (mono, even, 1));
}

// A processor whose input bus may be switched off, to reach the case of a
// buffer that carries no input channel at all.
class ProcessorWithoutInput : public TovekProcessor
{
public:
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet().isDisabled()
            && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
};

TEST_F (ProcessingChainTest, BufferWithoutInputChannelsFeedsTheCircuitZero)
{
    ProcessorWithoutInput processor;
    ASSERT_TRUE (processor.getBus (true, 0)->enable (false));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 0);
    processor.prepareToPlay (48000.0, 256);

    // The buffer's channels are output channels only: whatever is in them
    // must not be read as input.
    auto audio = makeGuitarLikeSignal (48000.0, 1024);
    processor.processBlock (audio, midi);

    juce::AudioBuffer<float> silence (2, 1024);
    silence.clear();
    makeProcessor (48000.0, 256)->processBlock (silence, midi);

    EXPECT_TRUE (bitIdentical (audio, silence, 0));
    EXPECT_TRUE (bitIdentical (audio, silence, 1));
}

TEST_F (ProcessingChainTest, MonoOutputIsTheMeanOfTheCabinetChannels)
{
    const auto impulseFile = juce::File::createTempFile ("stereo-impulse.wav");
    ASSERT_TRUE (writeWav (impulseFile, makeStereoImpulse(), 48000.0));
    const auto input = makeGuitarLikeSignal (48000.0, 1024);

    TovekProcessor stereoOut;
    ASSERT_EQ (stereoOut.loadCabinetImpulse (impulseFile), "");
    stereoOut.prepareToPlay (48000.0, 256);
    auto stereo = copyOf (input);
    stereoOut.processBlock (stereo, midi);

    TovekProcessor monoOut;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (monoOut.setBusesLayout (layout));
    ASSERT_EQ (monoOut.loadCabinetImpulse (impulseFile), "");
    monoOut.prepareToPlay (48000.0, 256);
    auto mono = copyOf (input);
    monoOut.processBlock (mono, midi);
    impulseFile.deleteFile();

    ASSERT_FALSE (bitIdentical (stereo, mono, 0)); // the two cabinet channels differ
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (mono.getSample (0, i), ((stereo.getSample (0, i) + stereo.getSample (1, i)) * 0.5f) * 1.0f) << i;

    // Channel 1 is an input-only channel here and keeps what came in.
    EXPECT_TRUE (bitIdentical (mono, input, 1));
}

TEST_F (ProcessingChainTest, CabinetSwitchAtExactlyHalfCountsAsOff)
{
    const auto input = makeGuitarLikeSignal (48000.0, 1024);
    auto off = copyOf (input);
    makeProcessor (48000.0, 256, false)->processBlock (off, midi);

    auto renderWithRawCabinet = [&] (float raw)
    {
        TovekProcessor processor;
        processor.parameters.getRawParameterValue ("cabinet")->store (raw);
        processor.prepareToPlay (48000.0, 256);
        auto audio = copyOf (input);
        processor.processBlock (audio, midi);
        return audio;
    };

    EXPECT_TRUE (bitIdentical (renderWithRawCabinet (0.5f), off, 0));
    EXPECT_FALSE (bitIdentical (renderWithRawCabinet (std::nextafter (0.5f, 1.0f)), off, 0));
}

TEST_F (ProcessingChainTest, TrimSetsTheOutputGainFromTheFirstSample)
{
    const auto input = makeGuitarLikeSignal (48000.0, 1024);
    auto unity = copyOf (input);
    makeProcessor (48000.0, 256)->processBlock (unity, midi);

    for (float trim : { -24.0f, 12.0f, -6.5f })
    {
        SCOPED_TRACE (trim);
        TovekProcessor processor;
        setParameter (processor, "outputTrim", trim);
        processor.prepareToPlay (48000.0, 256);
        auto audio = copyOf (input);
        processor.processBlock (audio, midi);

        const float gain = std::pow (10.0f, trim * 0.05f);
        for (int i = 0; i < 1024; ++i)
            ASSERT_FLOAT_EQ (audio.getSample (0, i), unity.getSample (0, i) * gain) << i;
    }
}

TEST_F (ProcessingChainTest, NonFiniteInputAndControlsNeverReachTheOutput)
{
    auto processor = makeProcessor (48000.0, 256);
    auto audio = makeGuitarLikeSignal (48000.0, 2048);
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 300, std::numeric_limits<float>::infinity());
    audio.setSample (0, 700, -std::numeric_limits<float>::infinity());
    audio.setSample (1, 900, std::numeric_limits<float>::max());
    processor->processBlock (audio, midi);
    EXPECT_TRUE (allFinite (audio));

    // A host may hand any normalised value to a parameter, NaN included.
    processor->parameters.getParameter ("cabinet")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    processor->parameters.getParameter ("ch1Volume")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    audio = makeGuitarLikeSignal (48000.0, 2048);
    processor->processBlock (audio, midi);
    EXPECT_TRUE (allFinite (audio));
    EXPECT_GT (audio.getMagnitude (0, 2048), 0.0f);
}

// The trim's ramp is 1200 samples at 48 kHz; every stretch here is several
// times longer, so what is seen is where the gain settles, not the ramp.
TEST_F (ProcessingChainTest, NonFiniteTrimNeverSilencesTheOutputForGood)
{
    constexpr int length = 9600;
    const auto input = makeGuitarLikeSignal (48000.0, 3 * length);
    auto reference = copyOf (input);
    renderInBlocks (*makeProcessor (48000.0, 256), reference, 256);

    // A normalised infinity is clamped to the range's end; NaN is the value
    // that reaches the trim.
    {
        const float nonFinite = std::numeric_limits<float>::quiet_NaN();
        auto processor = makeProcessor (48000.0, 256);
        auto audio = copyOf (input);
        juce::AudioBuffer<float> before (audio.getArrayOfWritePointers(), 2, 0, length);
        juce::AudioBuffer<float> during (audio.getArrayOfWritePointers(), 2, length, length);
        juce::AudioBuffer<float> after (audio.getArrayOfWritePointers(), 2, 2 * length, length);

        renderInBlocks (*processor, before, 256);
        processor->parameters.getParameter ("outputTrim")->setValueNotifyingHost (nonFinite);
        renderInBlocks (*processor, during, 256);
        EXPECT_TRUE (allFinite (during));
        setParameter (*processor, "outputTrim", 0.0f);
        renderInBlocks (*processor, after, 256);

        ASSERT_TRUE (allFinite (after));
        // Once the trim is back at 0 dB and its ramp has run, the output is the
        // untouched processor's, sample for sample.
        for (int i = 2400; i < length; ++i)
            ASSERT_EQ (after.getSample (0, i), reference.getSample (0, 2 * length + i)) << "sample " << i;
        EXPECT_GT (after.getMagnitude (0, 2400, length - 2400), 0.01f);
    }
}

struct RampCase
{
    double rate;
    int rampSamples;
};

void PrintTo (const RampCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.rampSamples << " samples"; }

class TrimRampTest : public ProcessingChainTest, public ::testing::WithParamInterface<RampCase>
{
};

TEST_P (TrimRampTest, TrimChangeRampsLinearlyAcrossPieces)
{
    const auto [rate, rampSamples] = GetParam();
    const auto input = makeGuitarLikeSignal (rate, 4096);
    auto steady = copyOf (input);
    auto ramped = copyOf (input);
    auto steadyProcessor = makeProcessor (rate, 256);
    auto rampedProcessor = makeProcessor (rate, 256);

    // One ordinary block, then the trim moves to +12 dB and a long block
    // follows: the ramp has to carry on over several 256-sample pieces.
    juce::AudioBuffer<float> steadyHead (steady.getArrayOfWritePointers(), 2, 0, 512);
    juce::AudioBuffer<float> rampedHead (ramped.getArrayOfWritePointers(), 2, 0, 512);
    steadyProcessor->processBlock (steadyHead, midi);
    rampedProcessor->processBlock (rampedHead, midi);
    setParameter (*rampedProcessor, "outputTrim", 12.0f);
    juce::AudioBuffer<float> steadyTail (steady.getArrayOfWritePointers(), 2, 512, 4096 - 512);
    juce::AudioBuffer<float> rampedTail (ramped.getArrayOfWritePointers(), 2, 512, 4096 - 512);
    steadyProcessor->processBlock (steadyTail, midi);
    rampedProcessor->processBlock (rampedTail, midi);

    const double target = std::pow (10.0, 0.6);
    const double step = (target - 1.0) / rampSamples;
    int checked = 0;
    for (int j = 0; j < 4096 - 512; ++j)
    {
        const float reference = steadyTail.getSample (0, j);
        if (std::abs (reference) < 1.0e-3f)
            continue;
        const double ratio = rampedTail.getSample (0, j) / (double) reference;
        const double expected = j < rampSamples ? 1.0 + step * (j + 1) : target;
        // The smoother adds its step in float, so allow a tenth of a step.
        ASSERT_NEAR (ratio, expected, 0.1 * step) << "sample " << j;
        ++checked;
    }
    EXPECT_GT (checked, 2000);
}

INSTANTIATE_TEST_SUITE_P (HostRates, TrimRampTest, ::testing::Values (RampCase { 44100.0, 1102 }, RampCase { 48000.0, 1200 }));

// The same chain put together here from its parts: the circuit model, the
// same oversampler, one channel. Bit identity shows that the processor hands
// the circuit the raw controls in the circuit's order, the jacks as 1..3, runs
// it at four times the host rate and scales its speaker voltage by 1/20.
TEST_F (ProcessingChainTest, CircuitGetsTheRawControlsWithJackNumbersAtFourTimesTheRate)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256, length = 2048;

    namespace control = tovek::control;
    struct Setting { const char* id; control::Index drives; float raw; };
    // Distinct values, so that a parameter routed to another control shows.
    const Setting settings[] = {
        { "ch1Volume", control::ch1Volume, 0.8f },   { "ch1Bass", control::ch1Bass, 0.1f },
        { "ch1Treble", control::ch1Treble, 0.9f },   { "ch2Volume", control::ch2Volume, 0.3f },
        { "ch2Bass", control::ch2Bass, 0.7f },       { "ch2Treble", control::ch2Treble, 0.2f },
        { "brilliance", control::brilliance, 1.0f }, { "standby", control::standby, 0.0f },
        { "tremSpeed", control::tremSpeed, 0.6f },   { "tremIntensity", control::tremIntensity, 0.4f },
        { "tunerOn", control::tunerOn, 1.0f },       { "tunerVolume", control::tunerVolume, 0.35f },
        { "tunerFrequency", control::tunerFrequency, 0.65f },
        { "jack1", control::jack1, 2.0f },           { "jack2", control::jack2, 1.0f },
    };

    TovekProcessor processor;
    for (const auto& s : settings)
        setParameter (processor, s.id, s.raw);
    setParameter (processor, "cabinet", 0.0f);
    processor.prepareToPlay (rate, blockSize);
    auto output = makeGuitarLikeSignal (rate, length);
    renderInBlocks (processor, output, blockSize);

    // Each value as the parameter holds it after snapping to its step.
    tovek::CircuitControls controls {};
    for (const auto& s : settings)
        controls[(size_t) s.drives] = (double) processor.parameters.getRawParameterValue (s.id)->load();
    controls[control::jack1] += 1.0;
    controls[control::jack2] += 1.0;
    ASSERT_EQ (controls[control::jack1], 3.0);
    ASSERT_EQ (controls[control::jack2], 2.0);

    tovek::CircuitModel model;
    juce::dsp::Oversampling<float> oversampling (1, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampling.initProcessing (blockSize);
    oversampling.reset();
    model.setControls (controls, true);
    model.setSampleRate (4.0 * rate);
    // Away from the default controls the processor lets the circuit settle on
    // 100 ms of silence before the first block.
    for (int i = 0; i < (int) std::lround (0.1 * 4.0 * rate); ++i)
        model.processSample (0.0, 0.0);

    auto expected = makeGuitarLikeSignal (rate, length, 1);
    for (int start = 0; start < length; start += blockSize)
    {
        model.setControls (controls, false);
        float* channel = expected.getWritePointer (0, start);
        juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) blockSize);
        auto up = oversampling.processSamplesUp (block);
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const double x = (double) up.getSample (0, (int) i);
            up.setSample (0, (int) i, (float) (model.processSample (x, x) / 20.0));
        }
        oversampling.processSamplesDown (block);
    }

    EXPECT_TRUE (bitIdentical (output, expected, 0)) << "left differs";
    EXPECT_EQ (0, std::memcmp (output.getReadPointer (1), expected.getReadPointer (0), sizeof (float) * length)) << "right differs";
}

//==============================================================================
struct ChainCase
{
    double rate;
    bool cabinetOn;
};

void PrintTo (const ChainCase& c, std::ostream* os) { *os << c.rate << " Hz, cabinet " << (c.cabinetOn ? "on" : "off"); }

class WholeChainTest : public ProcessingChainTest, public ::testing::WithParamInterface<ChainCase>
{
};

// The circuit runs at four times the host rate, so a tenth of a second per
// block size keeps this quick while covering both plucks of the signal.
TEST_P (WholeChainTest, GuitarSignalGivesTheSameFiniteOutputAtEveryBlockSize)
{
    const auto [rate, cabinetOn] = GetParam();
    const int length = (int) (0.1 * rate);
    const auto input = makeGuitarLikeSignal (rate, length);

    juce::AudioBuffer<float> reference;
    for (int blockSize : { 4096, 512, 64, 1 })
    {
        SCOPED_TRACE ("block size " + juce::String (blockSize));
        auto audio = copyOf (input);
        auto processor = makeProcessor (rate, blockSize, cabinetOn);
        renderInBlocks (*processor, audio, blockSize);

        ASSERT_TRUE (allFinite (audio));
        const float peak = audio.getMagnitude (0, length);
        const float rms = audio.getRMSLevel (0, 0, length);
        EXPECT_GT (rms, 1.0e-3f);
        EXPECT_LT (peak, 8.0f);
        EXPECT_EQ (0, std::memcmp (audio.getReadPointer (0), audio.getReadPointer (1), sizeof (float) * (size_t) length));

        if (reference.getNumSamples() == 0)
        {
            reference = std::move (audio);
            continue;
        }

        if (! cabinetOn)
        {
            EXPECT_TRUE (bitIdentical (audio, reference, 0));
            continue;
        }

        // The convolution engine partitions by block size, so only its
        // floating-point rounding may differ.
        float largestDifference = 0.0f;
        for (int i = 0; i < length; ++i)
            largestDifference = juce::jmax (largestDifference, std::abs (audio.getSample (0, i) - reference.getSample (0, i)));
        EXPECT_LT (largestDifference, 1.0e-4f * peak + 1.0e-7f);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndCabinet, WholeChainTest,
                          ::testing::Values (ChainCase { 44100.0, false }, ChainCase { 44100.0, true },
                                             ChainCase { 48000.0, false }, ChainCase { 48000.0, true },
                                             ChainCase { 96000.0, false }, ChainCase { 96000.0, true }),
                          [] (const auto& testInfo)
                          {
                              return std::to_string ((int) testInfo.param.rate) + (testInfo.param.cabinetOn ? "_cabinetOn" : "_cabinetOff");
                          });

//==============================================================================
TEST_F (ProcessingChainTest, AudioThreadNeitherAllocatesNorWaits)
{
    const auto impulseFile = juce::File::createTempFile ("impulse.wav");
    ASSERT_TRUE (writeWav (impulseFile, makeStereoImpulse (2000), 44100.0));
    const auto longImpulseFile = juce::File::createTempFile ("ten-seconds.wav");
    ASSERT_TRUE (writeWav (longImpulseFile, makeDecayingNoiseImpulse (441000), 44100.0));

    TovekProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const auto input = makeGuitarLikeSignal (48000.0, 1000);
    juce::AudioBuffer<float> audio (2, 1000);

    long allocations = 0, frees = 0, locks = 0;
    auto processCounted = [&]
    {
        audio.makeCopyOf (input, true); // same size: reuses the memory
        ScopedLockCounter lockCounter;
        ScopedHeapCounter heapCounter;
        processor.processBlock (audio, midi); // longer than the prepared size: four pieces
        heapCounter.stop();
        lockCounter.stop();
        allocations += heapCounter.allocations();
        frees += heapCounter.frees();
        locks += lockCounter.locks();
    };

    for (int block = 0; block < 80; ++block)
    {
        // Between blocks the message thread moves controls and swaps the
        // cabinet response (a short one, then one of the longest allowed);
        // the engine builds each new response on its own thread and switches
        // over inside a later block.
        if (block % 10 == 5)
        {
            setParameter (processor, "ch1Volume", (float) (block % 7) / 7.0f);
            setParameter (processor, "outputTrim", (float) (block % 13) - 6.0f);
            setParameter (processor, "jack1", (float) (block % 3));
            setParameter (processor, "standby", (float) ((block / 10) % 2));
            setParameter (processor, "cabinet", block % 20 == 15 ? 0.0f : 1.0f);
        }
        if (block == 10)
        {
            ASSERT_EQ (processor.loadCabinetImpulse (impulseFile), "");
        }
        if (block == 50)
        {
            ASSERT_EQ (processor.loadCabinetImpulse (longImpulseFile), "");
        }
        if (block == 30 || block == 70)
            processor.clearCabinetImpulse();
        if (block % 10 == 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (30));

        processCounted();
    }
    impulseFile.deleteFile();
    longImpulseFile.deleteFile();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_TRUE (allFinite (audio));
}

TEST_F (ProcessingChainTest, LockCounterSeesABlockingLock)
{
    // The counter itself must work, or the test above proves nothing.
    juce::CriticalSection section;
    ScopedLockCounter counter;
    {
        const juce::ScopedLock lock (section);
    }
    counter.stop();
    EXPECT_GE (counter.locks(), 1);
}

} // namespace
