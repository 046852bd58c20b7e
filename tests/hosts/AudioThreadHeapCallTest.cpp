// The host's audio thread must see no heap call inside the plug-in's block
// processing, VST3 wrapper included, whatever the message thread does
// meanwhile: parameter changes, state restores that load cabinet files (one
// of them the longest response allowed), the cabinet and the bypass switched.

#include "AllocationCounter.h"
#include "HostTestSignals.h"
#include "HostedPluginFixture.h"
#include "HostedState.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int maxBlockSize = 64;
    constexpr int blockCount = 3000;
    constexpr int warmUpBlocks = 4;

    // Hosts pass shorter blocks than prepared now and then.
    int samplesInBlock (int block)
    {
        if (block % 97 == 0) return 1;
        if (block % 53 == 0) return 23;
        return maxBlockSize;
    }

    // Work the message thread does before a given block; the audio thread
    // waits for it, so that each change lands in a known block.
    using Schedule = std::map<int, std::function<void()>>;

    struct AudioThreadRecord
    {
        std::vector<long> allocations = std::vector<long> (blockCount, 0);
        std::vector<long> frees = std::vector<long> (blockCount, 0);
    };

    class PacedAudioThread
    {
    public:
        PacedAudioThread (juce::AudioPluginInstance& pluginIn, const Schedule& scheduleIn)
            : plugin (pluginIn), schedule (scheduleIn) {}

        // Runs the audio thread to the end while serving the schedule here, on the message thread.
        AudioThreadRecord runAll()
        {
            std::thread audio ([this] { processAllBlocks(); });

            while (! finished.load())
            {
                const auto requested = requestedBlock.load();

                if (requested >= 0 && servedBlock.load() != requested)
                {
                    schedule.at (requested)();
                    servedBlock.store (requested);
                }

                hosted::runMessageLoopFor (1);
            }

            audio.join();
            return record;
        }

    private:
        void processAllBlocks()
        {
            const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
            juce::AudioBuffer<float> storage (channels, maxBlockSize);
            juce::MidiBuffer midi;
            juce::int64 position = 0;

            // A new thread's first blocks pay one-off costs that are not the
            // plug-in's processing: the host's own buffer-pointer lists grow,
            // and the loader allocates the wrapper's thread-local storage on
            // this thread at its first parameter change. They are left out.
            for (int block = 0; block < warmUpBlocks; ++block)
            {
                juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), channels, maxBlockSize);
                hostSignals::fillGuitarLike (buffer, rate, position);
                position += maxBlockSize;
                plugin.processBlock (buffer, midi);
                midi.clear();
            }

            for (int block = 0; block < blockCount; ++block)
            {
                if (schedule.count (block) != 0)
                {
                    requestedBlock.store (block);
                    while (servedBlock.load() != block)
                        std::this_thread::sleep_for (std::chrono::microseconds (200));
                }

                const auto samples = samplesInBlock (block);
                juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), channels, samples);
                hostSignals::fillGuitarLike (buffer, rate, position);
                position += samples;

                {
                    tovek::testing::ScopedHeapCounter count;
                    plugin.processBlock (buffer, midi);
                    count.stop();
                    record.allocations[(size_t) block] = count.allocations();
                    record.frees[(size_t) block] = count.frees();
                }

                midi.clear();

                // Leaves the convolution engine's loader thread time to work, as real time would.
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }

            finished.store (true);
        }

        juce::AudioPluginInstance& plugin;
        const Schedule& schedule;
        AudioThreadRecord record;
        std::atomic<int> requestedBlock { -1 }, servedBlock { -1 };
        std::atomic<bool> finished { false };
    };

    juce::String describeHeapCalls (const AudioThreadRecord& record)
    {
        long allocations = 0, frees = 0;
        int blocksWithCalls = 0;
        juce::StringArray listed;

        for (int block = 0; block < blockCount; ++block)
        {
            const auto a = record.allocations[(size_t) block];
            const auto f = record.frees[(size_t) block];
            allocations += a;
            frees += f;

            if (a + f > 0)
            {
                ++blocksWithCalls;
                if (listed.size() < 25)
                    listed.add (juce::String (block) + " (" + juce::String (a) + " alloc, " + juce::String (f) + " free)");
            }
        }

        if (blocksWithCalls == 0)
            return {};

        return juce::String (allocations + frees) + " heap calls on the audio thread inside processBlock ("
             + juce::String (allocations) + " allocations, " + juce::String (frees) + " frees) in "
             + juce::String (blocksWithCalls) + " of " + juce::String (blockCount) + " blocks; first blocks: "
             + listed.joinIntoString (", ") + (blocksWithCalls > listed.size() ? ", ..." : "");
    }
}

TEST_F (HostedPlugin, AudioThreadMakesNoHeapCallsInProcessBlock)
{
    auto plugin = load (rate, maxBlockSize);
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin, rate, maxBlockSize);

    const ScratchFolder folder;
    const auto impulse = hostedState::writeEchoImpulse (folder.file);
    ASSERT_TRUE (impulse.existsAsFile()) << "could not write the test impulse file in " << folder.file.getFullPathName();
    const auto namingTheFile = hostedState::withCabinetPath (hostedState::save (*plugin), impulse.getFullPathName());
    ASSERT_FALSE (namingTheFile.isEmpty()) << "could not build a state naming the impulse file";
    const auto longRoom = hostedState::writeLongRoomImpulse (folder.file);
    ASSERT_TRUE (longRoom.existsAsFile()) << "could not write the long impulse file in " << folder.file.getFullPathName();
    const auto namingTheLongRoom = hostedState::withCabinetPath (hostedState::save (*plugin), longRoom.getFullPathName());

    auto* cabinet = findHostedParameter (*plugin, "cabinet");
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (cabinet, nullptr);
    ASSERT_NE (bypass, nullptr);

    std::vector<juce::AudioProcessorParameter*> others;
    for (auto* identifier : tovekParameterIds)
        if (juce::String (identifier) != "cabinet")
        {
            others.push_back (findHostedParameter (*plugin, identifier));
            ASSERT_NE (others.back(), nullptr) << "no parameter " << identifier;
        }

    Schedule schedule;
    juce::Random random (20240611);

    // All parameters but the cabinet switch move now and then, in rounds: a
    // random value, the bottom end, random, the top end, random.
    for (int block = 20, i = 0; block < blockCount - 20; block += 37, ++i)
    {
        auto* parameter = others[(size_t) i % others.size()];
        const auto round = i / (int) others.size();
        const auto value = round % 2 == 0 ? random.nextFloat() : (round == 1 ? 0.0f : 1.0f);
        schedule[block] = [parameter, value] { parameter->setValueNotifyingHost (value); };
    }

    auto setCabinet = [cabinet] (float v) { return [cabinet, v] { cabinet->setValueNotifyingHost (v); }; };
    auto setBypass = [bypass] (float v) { return [bypass, v] { bypass->setValueNotifyingHost (v); }; };

    schedule[700] = setCabinet (0.0f);
    schedule[1100] = setCabinet (1.0f);
    schedule[1200] = [&plugin, &namingTheLongRoom] { hostedState::restore (*plugin, namingTheLongRoom); };
    schedule[1500] = [&plugin, &namingTheFile] { hostedState::restore (*plugin, namingTheFile); };
    schedule[2000] = setCabinet (0.0f);
    schedule[2300] = setCabinet (1.0f);
    schedule[2600] = setBypass (1.0f);
    schedule[2800] = setBypass (0.0f);

    // Delivered in the uncounted warm-up blocks.
    others.front()->setValueNotifyingHost (0.3f);

    PacedAudioThread audioThread (*plugin, schedule);
    const auto record = audioThread.runAll();

    EXPECT_EQ (describeHeapCalls (record), juce::String())
        << "the VST3 plug-in allocated or freed memory on the audio thread";
    EXPECT_EQ (hostedState::cabinetPathIn (hostedState::save (*plugin)), impulse.getFullPathName())
        << "the impulse file restored in the middle of the run is not in the plug-in's state";
}
