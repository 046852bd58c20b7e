// The plug-in processing audio in the host, and its state carried from one
// instance to another as a host saves and reopens a project.

#include "HostTestSignals.h"
#include "HostedPluginFixture.h"
#include "HostedState.h"

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    // Runs the guitar-like input through the instance for the given time and
    // returns the last `keepSeconds` of its output (all output channels).
    juce::AudioBuffer<float> run (juce::AudioPluginInstance& instance, double seconds, double keepSeconds)
    {
        const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        const auto totalBlocks = (int) std::ceil (seconds * rate / blockSize);
        const auto keptBlocks = (int) std::ceil (keepSeconds * rate / blockSize);

        juce::AudioBuffer<float> block (channels, blockSize);
        juce::AudioBuffer<float> kept (instance.getTotalNumOutputChannels(), keptBlocks * blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < totalBlocks; ++b)
        {
            hostSignals::fillGuitarLike (block, rate, (juce::int64) b * blockSize);
            instance.processBlock (block, midi);
            midi.clear();

            const auto keptIndex = b - (totalBlocks - keptBlocks);
            if (keptIndex >= 0)
                for (int ch = 0; ch < kept.getNumChannels(); ++ch)
                    kept.copyFrom (ch, keptIndex * blockSize, block, ch, 0, blockSize);

            // Give the convolution engine's loader thread and the message thread
            // their chance, as real time would.
            if (b % 64 == 0)
                hosted::runMessageLoopFor (5);
        }

        return kept;
    }

    double rms (const juce::AudioBuffer<float>& buffer)
    {
        double sum = 0.0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);

        return std::sqrt (sum / juce::jmax (1, buffer.getNumChannels() * buffer.getNumSamples()));
    }

    double rmsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        juce::AudioBuffer<float> difference (a);
        for (int ch = 0; ch < difference.getNumChannels(); ++ch)
            difference.addFrom (ch, 0, b, ch, 0, difference.getNumSamples(), -1.0f);

        return rms (difference);
    }

}

TEST_F (HostedPlugin, ProcessesMonoAndStereoToFiniteAudibleOutput)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    for (const auto& layoutSet : { stereo, mono })
    {
        auto instance = load (rate, blockSize);
        ASSERT_NE (instance, nullptr);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (layoutSet);
        layout.outputBuses.add (layoutSet);
        ASSERT_TRUE (instance->setBusesLayout (layout)) << "could not switch to " << layoutSet.getDescription();

        prepare (*instance, rate, blockSize);
        const auto output = run (*instance, 2.0, 1.0);

        EXPECT_TRUE (hostSignals::allFinite (output)) << layoutSet.getDescription() << ": non-finite output";
        EXPECT_GT (rms (output), 1.0e-4) << layoutSet.getDescription() << ": the plug-in's output is silent";
        EXPECT_LT (rms (output), 2.0) << layoutSet.getDescription() << ": the plug-in's output is far too loud";
    }
}

TEST_F (HostedPlugin, StateRestoresEveryParameterIntoAnotherInstance)
{
    auto source = load();
    ASSERT_NE (source, nullptr);

    // Move each parameter a good way from where it starts; switches and
    // choices go to another of their steps.
    std::vector<float> values;
    for (auto* identifier : tovekParameterIds)
    {
        auto* parameter = findHostedParameter (*source, identifier);
        ASSERT_NE (parameter, nullptr) << "no parameter " << identifier;

        const auto start = parameter->getValue();
        auto moved = start < 0.5f ? juce::jmin (1.0f, start + 0.6f) : juce::jmax (0.0f, start - 0.6f);

        if (parameter->isDiscrete() && parameter->getNumSteps() > 1)
        {
            const auto last = (float) (parameter->getNumSteps() - 1);
            moved = std::round (moved * last) / last;
        }

        parameter->setValueNotifyingHost (moved);
        values.push_back (moved);
    }
    hosted::runMessageLoopFor (100);

    auto target = load();
    ASSERT_NE (target, nullptr);
    hostedState::restore (*target, hostedState::save (*source));

    for (size_t i = 0; i < tovekParameterIds.size(); ++i)
    {
        auto* parameter = findHostedParameter (*target, tovekParameterIds[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_NEAR (parameter->getValue(), values[i], 1.0e-4)
            << tovekParameterIds[i] << " was not restored from the saved state";
    }
}

TEST_F (HostedPlugin, CabinetFilePathSurvivesStateRoundTripsAndTheFileIsHeard)
{
    const ScratchFolder folder;
    const auto impulse = hostedState::writeEchoImpulse (folder.file);
    ASSERT_TRUE (impulse.existsAsFile()) << "could not write the test impulse file in " << folder.file.getFullPathName();

    // A host can only hand the plug-in a state; this one names the file, as a
    // state saved after loading it in the editor does.
    auto first = load();
    ASSERT_NE (first, nullptr);
    const auto namingTheFile = hostedState::withCabinetPath (hostedState::save (*first), impulse.getFullPathName());
    ASSERT_FALSE (namingTheFile.isEmpty()) << "could not build a state naming the impulse file";

    auto second = load();
    ASSERT_NE (second, nullptr);
    hostedState::restore (*second, namingTheFile);
    const auto savedBySecond = hostedState::save (*second);
    EXPECT_EQ (hostedState::cabinetPathIn (savedBySecond), impulse.getFullPathName()) << "path lost in the first restore and save";

    auto third = load();
    ASSERT_NE (third, nullptr);
    hostedState::restore (*third, savedBySecond);
    EXPECT_EQ (hostedState::cabinetPathIn (hostedState::save (*third)), impulse.getFullPathName()) << "path lost in the second restore and save";

    // The restored file is the cabinet now: the output differs from that of
    // an instance with the built-in cabinet, while two of those agree.
    auto builtInA = load();
    auto builtInB = load();
    ASSERT_NE (builtInA, nullptr);
    ASSERT_NE (builtInB, nullptr);

    for (auto* instance : { third.get(), builtInA.get(), builtInB.get() })
        prepare (*instance, rate, blockSize);

    const auto withFile = run (*third, 2.0, 0.5);
    const auto withBuiltInA = run (*builtInA, 2.0, 0.5);
    const auto withBuiltInB = run (*builtInB, 2.0, 0.5);

    ASSERT_GT (rms (withBuiltInA), 1.0e-4) << "silent output; cannot compare cabinets";
    EXPECT_LT (rmsDifference (withBuiltInA, withBuiltInB), 0.01 * rms (withBuiltInA))
        << "two instances with the built-in cabinet disagree";
    EXPECT_GT (rmsDifference (withFile, withBuiltInA), 0.2 * rms (withBuiltInA))
        << "the output with the restored impulse file sounds like the built-in cabinet: the file was not loaded";
}
