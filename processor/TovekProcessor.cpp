#include "TovekProcessor.h"

#include "TovekEditor.h"

#include <limits>

const std::array<const char*, tovek::controlCount> TovekProcessor::circuitControlIds {
    "ch1Volume", "ch1Bass", "ch1Treble", "ch2Volume", "ch2Bass", "ch2Treble",
    "brilliance", "standby", "tremSpeed", "tremIntensity",
    "tunerOn", "tunerVolume", "tunerFrequency", "jack1", "jack2"
};

juce::AudioProcessorValueTreeState::ParameterLayout TovekProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloatParameter = [&layout] (const char* id, const char* name, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f, 1.0f),
                                                                 defaultValue));
    };
    auto addBoolParameter = [&layout] (const char* id, const char* name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
    };
    auto addJackParameter = [&layout] (const char* id, const char* name)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name,
                                                                  juce::StringArray { "1", "2", "3" }, 0));
    };

    addFloatParameter ("ch1Volume", "Channel 1 Volume", 0.5f);
    addFloatParameter ("ch1Bass", "Channel 1 Bass", 0.5f);
    addFloatParameter ("ch1Treble", "Channel 1 Treble", 0.5f);
    addFloatParameter ("ch2Volume", "Channel 2 Volume", 0.5f);
    addFloatParameter ("ch2Bass", "Channel 2 Bass", 0.5f);
    addFloatParameter ("ch2Treble", "Channel 2 Treble", 0.5f);
    addBoolParameter ("brilliance", "Brilliance", false);
    addBoolParameter ("standby", "Standby", false);
    addFloatParameter ("tremSpeed", "Tremolo Speed", 0.5f);
    addFloatParameter ("tremIntensity", "Tremolo Intensity", 0.0f);
    addBoolParameter ("tunerOn", "Tuner On", false);
    addFloatParameter ("tunerVolume", "Tuner Volume", 0.5f);
    addFloatParameter ("tunerFrequency", "Tuner Frequency", 0.5f);
    addJackParameter ("jack1", "Channel 1 Jack");
    addJackParameter ("jack2", "Channel 2 Jack");
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "outputTrim", 1 },
                                                             "Output Trim (not on schematic)",
                                                             juce::NormalisableRange<float> (-24.0f, 12.0f, 0.01f, 1.0f),
                                                             0.0f));
    addBoolParameter ("cabinet", "Cabinet (not on schematic)", true);

    return layout;
}

TovekProcessor::TovekProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("ZarvoTovek"), createParameterLayout()),
      oversampling (1, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true)
{
    for (size_t i = 0; i < circuitControlIds.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue (circuitControlIds[i]);

    rawValues[15] = parameters.getRawParameterValue ("outputTrim");
    rawValues[16] = parameters.getRawParameterValue ("cabinet");
}

TovekProcessor::~TovekProcessor()
{
    // A reload queued by a restore must not run on a half-destroyed processor.
    cancelPendingUpdate();
}

const juce::String TovekProcessor::getName() const { return "Zarvo Tovek"; }

void TovekProcessor::releaseResources() {}

double TovekProcessor::getTailLengthSeconds() const { return std::numeric_limits<double>::infinity(); }

bool TovekProcessor::acceptsMidi() const { return false; }
bool TovekProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TovekProcessor::createEditor()
{
    return new TovekEditor (*this);
}

bool TovekProcessor::hasEditor() const { return true; }

int TovekProcessor::getNumPrograms() { return 1; }
int TovekProcessor::getCurrentProgram() { return 0; }
void TovekProcessor::setCurrentProgram (int) {}
const juce::String TovekProcessor::getProgramName (int) { return "Default"; }
void TovekProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TovekProcessor();
}
