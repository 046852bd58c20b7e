// What the cabinet costs at 48 kHz. A user may load a response of up to
// 10 seconds (a big room, a reverb); it must not make the plug-in far dearer
// than the built-in 0.1 s cabinet. Three views:
//   - the whole processor with the built-in and with a 10 s stereo response,
//     interleaved second by second so that a machine whose speed drifts still
//     gives a fair ratio;
//   - the cabinet stage alone, at the block sizes hosts use;
//   - the convolution engine at several head sizes: the figures behind the
//     stage's choice of head.
//
// "realtime" counters are seconds of audio per second of one core (higher is
// better; 1 = just keeps up). "worstBlock" and "block999" counters are the
// slowest single block and the 99.9th percentile block as real-time factors:
// below 1, that block took longer than the audio it holds. The whole-processor and stage benchmarks do a fixed amount of
// work, so two builds can also be compared by timing whole runs.

#include "DefaultImpulse.h"
#include "ProcessorTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int longResponseLength = 480000; // 10 s, the longest the cabinet takes

using Clock = std::chrono::steady_clock;

// The long response as a file, as a user would load it; written once.
const juce::File& longResponseFile()
{
    struct ScratchFile
    {
        juce::File file = juce::File::createTempFile (".wav");
        ScratchFile() { tovek::testing::writeWav (file, tovek::testing::makeDecayingNoiseImpulse (longResponseLength), sampleRate); }
        ~ScratchFile() { file.deleteFile(); }
    };

    static const ScratchFile scratch;
    return scratch.file;
}

enum Response { builtIn, longResponse };

const char* responseLabel (int response) { return response == longResponse ? "10s-stereo" : "built-in"; }

// Time spent on blocks, and how long single blocks took.
struct BlockTimes
{
    double seconds = 0.0;
    double audioSeconds = 0.0;
    std::vector<double> perBlock = std::vector<double> (1 << 20);
    size_t blocks = 0;

    template <typename Process>
    void time (int samples, Process&& process)
    {
        const auto start = Clock::now();
        process();
        const double taken = std::chrono::duration<double> (Clock::now() - start).count();
        seconds += taken;
        audioSeconds += samples / sampleRate;
        perBlock[blocks++ % perBlock.size()] = taken;
    }

    double realtime() const { return audioSeconds / seconds; }

    // The real-time factor of the block at the given rank of slowness (0 the
    // slowest). A busy machine preempts a block now and then; the 99.9th
    // percentile is the cost that recurs, the slowest may be one such accident.
    double blockRealtime (int blockSize, double fractionSlower) const
    {
        std::vector<double> sorted (perBlock.begin(), perBlock.begin() + (long) juce::jmin (blocks, perBlock.size()));
        if (sorted.empty())
            return 0.0;
        std::sort (sorted.begin(), sorted.end(), std::greater<>());
        const auto rank = (size_t) (fractionSlower * (double) sorted.size());
        return blockSize / sampleRate / sorted[juce::jmin (rank, sorted.size() - 1)];
    }

    void report (benchmark::State& state, const std::string& suffix, int blockSize) const
    {
        state.counters["realtime" + suffix] = realtime();
        state.counters["worstBlock" + suffix] = blockRealtime (blockSize, 0.0);
        state.counters["block999" + suffix] = blockRealtime (blockSize, 0.001);
    }
};

//==============================================================================
// Runs `seconds` of the looped source through the processor in blocks.
void runProcessor (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& source, juce::int64& position,
                   int blockSize, double seconds, BlockTimes* times)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto blocks = (int) (seconds * sampleRate / blockSize);

    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, source.getSample (c, (int) ((position + i) % source.getNumSamples())));
        position += blockSize;

        if (times == nullptr)
            processor.processBlock (block, midi);
        else
            times->time (blockSize, [&] { processor.processBlock (block, midi); });

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
}

std::unique_ptr<TovekProcessor> makePreparedProcessor (int response, int blockSize, benchmark::State& state)
{
    auto processor = std::make_unique<TovekProcessor>();

    // Loaded before preparing, so the response is in use from the first block.
    if (response == longResponse)
        if (const auto refusal = processor->loadCabinetImpulse (longResponseFile()); refusal.isNotEmpty())
            state.SkipWithError (refusal.toRawUTF8());

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

// Arguments: block size; input (0 a guitar-like signal, 1 silence, where the
// circuit is cheapest and the cabinet's share largest).
void BM_WholeProcessorLongVersusBuiltIn (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto blockSize = (int) state.range (0);
    const bool silent = state.range (1) == 1;

    auto source = tovek::testing::makeGuitarLikeSignal (sampleRate, (int) sampleRate);
    if (silent)
        source.clear();

    std::unique_ptr<TovekProcessor> processors[] { makePreparedProcessor (builtIn, blockSize, state),
                                                   makePreparedProcessor (longResponse, blockSize, state) };
    juce::int64 positions[2] {};
    BlockTimes times[2];

    for (int p = 0; p < 2; ++p)
        runProcessor (*processors[p], source, positions[p], blockSize, 0.25, nullptr);

    int round = 0;
    for (auto _ : state)
    {
        // Each takes the first turn every other round, so neither always
        // finds the other's data in the cache.
        const double before = times[0].seconds + times[1].seconds;
        for (int turn = 0; turn < 2; ++turn)
        {
            const int p = (turn + round) % 2;
            runProcessor (*processors[p], source, positions[p], blockSize, 1.0, &times[p]);
        }
        state.SetIterationTime (times[0].seconds + times[1].seconds - before);
        ++round;
    }

    state.SetLabel (silent ? "silence" : "guitar-like");
    times[builtIn].report (state, "BuiltIn", blockSize);
    times[longResponse].report (state, "Long", blockSize);
    state.counters["longOverBuiltIn"] = times[longResponse].seconds / times[builtIn].seconds;
}

BENCHMARK (BM_WholeProcessorLongVersusBuiltIn)
    ->ArgNames ({ "block", "silent" })
    ->Args ({ 64, 1 })
    ->ArgsProduct ({ { 64, 256, 1024 }, { 0 } })
    ->Iterations (4)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

//==============================================================================
// Arguments: response; block size.
void BM_CabinetStage (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto response = (int) state.range (0);
    const auto blockSize = (int) state.range (1);

    tovek::CabinetConvolution stage;
    if (response == longResponse)
        if (const auto refusal = stage.loadImpulseFile (longResponseFile()); refusal.isNotEmpty())
            state.SkipWithError (refusal.toRawUTF8());
    stage.prepare (sampleRate, blockSize);

    // The circuit's output is mono; the cabinet gets it on both channels.
    const auto source = tovek::testing::makeGuitarLikeSignal (sampleRate, (int) sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    BlockTimes times;
    int position = 0;

    for (auto _ : state)
    {
        const double before = times.seconds;
        for (int b = 0; b < (int) sampleRate / blockSize; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, source.getSample (c, (position + i) % source.getNumSamples()));
            position = (position + blockSize) % source.getNumSamples();

            times.time (blockSize, [&] { stage.process (block, true); });
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        state.SetIterationTime (times.seconds - before);
    }

    state.SetLabel (responseLabel (response));
    times.report (state, {}, blockSize);
}

BENCHMARK (BM_CabinetStage)
    ->ArgNames ({ "response", "block" })
    ->ArgsProduct ({ { builtIn }, { 64, 128, 256, 512, 1024 } })
    ->Iterations (20)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK (BM_CabinetStage)
    ->ArgNames ({ "response", "block" })
    ->ArgsProduct ({ { longResponse }, { 64, 128, 256, 512, 1024 } })
    ->Iterations (4)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

//==============================================================================
// The framework's engine as the cabinet uses it, with a head of the given
// size (0: one uniform partition the size of the block).
// Arguments: head size; block size; response.
void BM_EngineHeadSize (benchmark::State& state)
{
    const auto headSize = (int) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto response = (int) state.range (2);

    auto engine = headSize == 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 })
                                : std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { headSize });
    engine->loadImpulseResponse (response == longResponse ? tovek::testing::makeDecayingNoiseImpulse (longResponseLength)
                                                          : tovek::makeDefaultImpulse (sampleRate),
                                 sampleRate, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                 juce::dsp::Convolution::Normalise::no);
    engine->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    juce::AudioBuffer<float> block (2, blockSize);
    juce::dsp::AudioBlock<float> view (block);
    juce::Random random (3);
    BlockTimes times;

    for (auto _ : state)
    {
        const double before = times.seconds;
        for (int b = 0; b < (int) sampleRate / 4 / blockSize; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));

            times.time (blockSize, [&] { engine->process (juce::dsp::ProcessContextReplacing<float> (view)); });
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        state.SetIterationTime (times.seconds - before);
    }

    state.SetLabel (responseLabel (response));
    times.report (state, {}, blockSize);
}

BENCHMARK (BM_EngineHeadSize)
    ->ArgNames ({ "head", "block", "response" })
    ->ArgsProduct ({ { 0, 512, 1024, 2048, 4096, 8192, 16384 }, { 64, 256, 1024 }, { builtIn, longResponse } })
    ->MinTime (0.5)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace
