#pragma once

#include "HostedBundle.h"

#include <gtest/gtest.h>

#include <array>

// The processor's parameter identifiers, as the plug-in declares them.
inline constexpr std::array<const char*, 17> tovekParameterIds {
    "ch1Volume", "ch1Bass", "ch1Treble", "ch2Volume", "ch2Bass", "ch2Treble",
    "brilliance", "standby", "tremSpeed", "tremIntensity",
    "tunerOn", "tunerVolume", "tunerFrequency", "jack1", "jack2",
    "outputTrim", "cabinet"
};

// The VST3 number JUCE's wrapper gives a parameter identifier (a 31-bit hash).
inline juce::String vst3NumberOf (const char* identifier)
{
    return juce::String ((juce::uint32) juce::String (identifier).hashCode() & 0x7fffffffu);
}

// The hosted parameter that the wrapper made from an identifier, or null.
inline juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& instance, const char* identifier)
{
    const auto number = vst3NumberOf (identifier);

    for (auto* parameter : instance.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == number)
                return parameter;

    return nullptr;
}

class HostedPlugin : public testing::Test
{
protected:
    // A fresh instance of the bundle under test; fails the test (fatally) if it cannot load.
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 256)
    {
        juce::String error;
        auto instance = hosted::instantiate (hosted::bundleUnderTest(), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << "loading the VST3 bundle failed: " << error;
        return instance;
    }

    // Prepares an instance and lets the wrapper's asynchronous latency report arrive.
    static void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
    {
        instance.prepareToPlay (sampleRate, blockSize);

        for (int waited = 0; waited < 2000 && instance.getLatencySamples() == 0; waited += 20)
            hosted::runMessageLoopFor (20);
    }
};
