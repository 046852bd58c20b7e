#pragma once

// The acoustic cabinet that follows the simulated circuit: a convolution with
// an impulse response (a user's file or the built-in default), mixed with the
// unprocessed signal by a 20 ms linear cross-fade that follows the cabinet
// switch.
//
// Threads: the message thread hands responses in (loadImpulseFile,
// loadDefaultImpulse) and reads the name; the audio thread runs process. A
// response waits in the pending slot under pendingLock until the audio side
// manages to take the lock (it only ever tries it) and moves the buffer into
// the engine, which builds the response on its own background thread. A
// response is handed over only once the engine has built the one before, so
// loads that follow each other faster than the engine builds replace each
// other in the slot instead of queueing up behind the engine.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

namespace tovek
{

class CabinetConvolution
{
public:
    CabinetConvolution();
    ~CabinetConvolution();

    // Never concurrent with process.
    void prepare (double sampleRate, int maximumBlockSize);

    // Audio thread. Convolves and cross-fades the first two channels in place;
    // further channels are left untouched.
    void process (juce::AudioBuffer<float>& buffer, bool enabled);

    // Message thread.
    void loadDefaultImpulse();

    // Message thread. Empty on success, otherwise the reason the file was
    // refused; a refused file changes nothing.
    juce::String loadImpulseFile (const juce::File& file);

    // Message thread. The name of the latest response handed to the stage.
    juce::String getImpulseName() const;

private:
    juce::String checkAndHandOver (const juce::File& file);
    void setPendingImpulse (juce::AudioBuffer<float>&& buffer, double sampleRate, const juce::String& name);
    void applyPendingImpulse();
    bool engineHasBuiltTheLastResponse() noexcept;
    void silenceNonFiniteSamples (float* const* channels, int numChannels, int length) noexcept;

    // The engine's background thread, shared with the build marker.
    juce::dsp::ConvolutionMessageQueue engineThread;
    juce::dsp::Convolution convolution;

    // Handed a response of one sample or two, alternately, right after each
    // response handed to the engine, on the same thread: once its own has
    // been built, the engine's has been too. Audio side only.
    juce::dsp::Convolution buildMarker;
    juce::AudioBuffer<float> markerScratch;
    int markerLength = 1; // of the marker's latest response; its first is one sample long
    bool awaitingBuild = false;
    long responsesHandedOver = 0; // read by the tests

    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float> dryScratch;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain;
    mutable juce::SpinLock pendingLock;
    juce::AudioBuffer<float> pendingImpulse;
    juce::AudioBuffer<float> pendingMarker;
    double pendingSampleRate = 48000.0;
    bool pendingValid = false;
    juce::String impulseName;
    int maxBlockSize = 0;
    bool firstBlock = true;

    // Lets the tests hold the lock and look at the pending slot.
    friend struct CabinetConvolutionTestAccess;

    JUCE_DECLARE_NON_COPYABLE (CabinetConvolution)
};

} // namespace tovek
