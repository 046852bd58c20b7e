/*
 * Builds the processor from the parameter table. Each table entry becomes a float, bool or choice
 * parameter under one version hint. The constructor caches every parameter's raw atomic value in
 * table order, so processing reads them without a lookup by name. Construction also sets stereo
 * buses and a one-channel oversampler with half-band equiripple FIR stages, and the file gives
 * fixed answers for name, MIDI, programs and tail.
 */
#include "TovekProcessor.h"

#include "OversamplingFactor.h"
#include "TovekEditor.h"

#include <limits>

juce::StringArray TovekProcessor::choiceItems (const tovek::ParameterEntry& entry)
{
    juce::StringArray items;
    // Items are the numbers from 1 up to the count, so a count of 3 gives "1", "2", "3"; a count
    // of zero or less gives an empty list.
    for (int item = 1; item <= tovek::choiceItemCount (entry); ++item)
        items.add (juce::String (item));
    return items;
}

juce::AudioProcessorValueTreeState::ParameterLayout TovekProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& entry : tovek::parameterTable)
    {
        const juce::ParameterID id { entry.id, tovek::parameterVersionHint };

        switch (entry.type)
        {
            case tovek::ParameterType::continuous:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, entry.name, juce::NormalisableRange<float> (entry.start, entry.end, entry.interval, entry.skew),
                    entry.defaultValue));
                break;

            case tovek::ParameterType::toggle:
                // The table stores every default as a float, so a toggle is on when its default is
                // above 0.5.
                layout.add (std::make_unique<juce::AudioParameterBool> (id, entry.name, entry.defaultValue > 0.5f));
                break;

            case tovek::ParameterType::choice:
                // The float default is truncated to an item index: 0 selects "1", and 2 selects
                // "3".
                layout.add (std::make_unique<juce::AudioParameterChoice> (id, entry.name, choiceItems (entry), (int) entry.defaultValue));
                break;
        }
    }

    return layout;
}

TovekProcessor::TovekProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (stateType), createParameterLayout()),
      oversampling (1, tovek::oversamplingStages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true)
{
    // Slot i must match table entry i; getRawParameterValue gives nullptr for an id the state does
    // not hold.
    for (size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue (tovek::parameterTable[i].id);
}

TovekProcessor::~TovekProcessor()
{
    // A reload queued by a restore must not run on a half-destroyed processor.
    cancelPendingUpdate();
}

const juce::String TovekProcessor::getName() const { return "Zarvo Tovek"; }

void TovekProcessor::releaseResources() {}

// An infinite tail tells the host the output may keep sounding after the input falls silent.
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
