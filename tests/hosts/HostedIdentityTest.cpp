// What a host sees of the plug-in before it processes anything: its scan
// description, its buses, its parameters and its latency.

#include "HostedPluginFixture.h"

#include <set>

TEST_F (HostedPlugin, ScanDescribesOneAudioEffectCalledZarvoTovek)
{
    juce::PluginDescription description;
    // Only scans the bundle; no instance is created.
    const auto scanned = hosted::describe (hosted::bundleUnderTest(), description);
    ASSERT_TRUE (scanned.wasOk()) << scanned.getErrorMessage();

    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "Zarvo Tovek") << "plug-in name";
    EXPECT_EQ (description.manufacturerName, "Zarvo Tovek") << "vendor";
    EXPECT_EQ (description.version, "0.1.0") << "version";
    EXPECT_EQ (description.category, "Fx") << "VST3 sub-category";
    EXPECT_FALSE (description.isInstrument) << "the plug-in must be an effect, not an instrument";
    // Channel counts of the plug-in's default layout, as the scan reports them.
    EXPECT_EQ (description.numInputChannels, 2) << "default input layout must be stereo";
    EXPECT_EQ (description.numOutputChannels, 2) << "default output layout must be stereo";
}

TEST_F (HostedPlugin, HasOneInputAndOneOutputBusEachMonoOrStereo)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 1) << "input buses";
    ASSERT_EQ (instance->getBusCount (false), 1) << "output buses";
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_FALSE (instance->acceptsMidi()) << "the plug-in takes no MIDI";

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct Case { juce::AudioChannelSet in, out; bool supported; };
    // Mono and stereo mix freely in either direction; a 5.1 bus on either side must be refused.
    const Case cases[] { { mono, mono, true }, { mono, stereo, true }, { stereo, mono, true },
                         { stereo, stereo, true }, { surround, stereo, false }, { stereo, surround, false } };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);

        // A query only; the instance's own layout stays as it was between cases.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.supported)
            << "layout " << c.in.getDescription() << " in, " << c.out.getDescription() << " out";
    }
}

TEST_F (HostedPlugin, ExposesTheSeventeenParametersAndTheWrapperBypass)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the VST3 wrapper's bypass parameter is missing";

    std::set<juce::String> expected;
    // The expected set is built by hashing each identifier, the same way the wrapper numbers
    // parameters.
    for (auto* identifier : tovekParameterIds)
        expected.insert (vst3NumberOf (identifier));

    std::set<juce::String> found;
    // The bypass is excluded, and parameters that are not HostedAudioProcessorParameter are
    // skipped, so those would be missing from found yet still counted in the size check.
    for (auto* parameter : instance->getParameters())
        if (parameter != bypass)
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                found.insert (withId->getParameterID());

    // Eighteen because the bypass parameter is included in getParameters.
    EXPECT_EQ (instance->getParameters().size(), 18) << "seventeen parameters plus the bypass";

    // Checking each identifier names the one whose number is absent; duplicates collapse in the
    // set, so each count is 0 or 1.
    for (auto* identifier : tovekParameterIds)
        EXPECT_EQ (found.count (vst3NumberOf (identifier)), 1u)
            << "no VST3 parameter derived from the identifier \"" << identifier << "\"";

    // Set equality also catches numbers beyond the seventeen expected ones, which the
    // per-identifier check cannot see.
    EXPECT_EQ (found, expected) << "the plug-in's VST3 parameter numbers differ from those of the seventeen identifiers";

    // Identifiers with no hosted parameter are skipped here; the checks above already report them.
    for (auto* identifier : tovekParameterIds)
        if (auto* parameter = findHostedParameter (*instance, identifier))
        {
            EXPECT_TRUE (parameter->isAutomatable()) << identifier << " must be automatable";
            EXPECT_FALSE (parameter->getName (64).isEmpty()) << identifier << " has no display name";
        }
}

TEST_F (HostedPlugin, ReportsSixtyOneSamplesOfLatencyAtEveryRate)
{
    struct Case { double sampleRate; int blockSize; };
    // Three rates and block sizes: the latency must stay 61 samples and not scale with either.
    const Case cases[] { { 44100.0, 512 }, { 48000.0, 64 }, { 96000.0, 1024 } };

    for (const auto& c : cases)
    {
        auto instance = load (c.sampleRate, c.blockSize);
        ASSERT_NE (instance, nullptr);

        // Polls the message loop in 20 ms steps for up to 2 s until the latency becomes non-zero;
        // if it never arrives, the check sees 0.
        prepare (*instance, c.sampleRate, c.blockSize);
        EXPECT_EQ (instance->getLatencySamples(), 61)
            << "latency seen by the host at " << c.sampleRate << " Hz, blocks of " << c.blockSize
            << " (after letting the message loop run for the asynchronous report)";
    }
}
