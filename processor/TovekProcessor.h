#pragma once

// The plug-in: the one object each wrapper (VST3, standalone) creates per
// instance. It owns the seventeen parameters, the circuit model, the cabinet
// stage and everything the audio thread needs, sized at preparation.
//
// Where each operation lives:
//   ParameterTable.h     the seventeen parameters and what each one drives
//   TovekProcessor.cpp   construction, parameter layout, fixed answers, editor
//   ProcessingChain.cpp  prepareToPlay, processBlock, isBusesLayoutSupported
//   JackVoltageBound.h   the bounds on the voltage the chain hands the jacks
//   StoredState.cpp      the stored state, the impulse reload, cabinet operations

#include "CabinetConvolution.h"
#include "CircuitModelForCore.h"
#include "JackVoltageBound.h"
#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

class TovekProcessor : public juce::AudioProcessor,
                       private juce::AsyncUpdater
{
public:
    TovekProcessor();
    ~TovekProcessor() override;

    // The parameters of tovek::parameterTable, in its order.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // A choice parameter's items, "1" to its last: the host's and the panel's.
    static juce::StringArray choiceItems (const tovek::ParameterEntry& entry);

    //==========================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // Cabinet operations for the editor; message thread only.

    // Loads an impulse-response file into the cabinet and remembers its path
    // for the stored state. Returns an empty text on success, else the reason.
    juce::String loadCabinetImpulse (const juce::File& file);

    // Goes back to the built-in response and forgets the path.
    void clearCabinetImpulse();

    // The display name of the response last handed to the cabinet.
    juce::String getCabinetDescription() const;

    //==========================================================================
    // The parameter state's type: the root of the stored state's XML.
    static constexpr const char* stateType = "ZarvoTovek";

    juce::AudioProcessorValueTreeState parameters;

private:
    void handleAsyncUpdate() override;

    tovek::CircuitControls readCircuitControls() const noexcept;
    float readOutputGain() const noexcept;
    void prepareChain (double sampleRate, int samplesPerBlock);
    void settleCircuit (const tovek::CircuitControls& controls, double modelRate);

    tovek::CircuitModelForCore circuit;
    tovek::CabinetConvolution cabinetStage;
    juce::dsp::Oversampling<float> oversampling;
    tovek::JackVoltageLimiter jackLimiter;
    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> stereoBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
    std::array<std::atomic<float>*, tovek::parameterCount> rawValues {}; // in the order of tovek::parameterTable
    int maxBlockSize = 0;

    // A host may save or restore on a thread of its own while the message
    // thread reads or changes the "cabinetIR" property; both sides hold this
    // around their access to the state tree. Never taken on the audio thread.
    mutable juce::CriticalSection stateTreeLock;

    // Lets the tests look at the circuit model as processing finds it.
    friend struct TovekProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovekProcessor)
};
