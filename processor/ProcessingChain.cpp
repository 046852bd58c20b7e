#include "TovekProcessor.h"

#include "JackVoltageBound.h"
#include "OversamplingFactor.h"

#include <cmath>

namespace
{
using tovek::oversamplingFactor;
constexpr double speakerVoltsPerFullScale = 20.0;
constexpr double outputRampSeconds = 0.025;
constexpr float cabinetOnThreshold = 0.5f;
constexpr auto trimIndex = (size_t) tovek::parameterIndex (tovek::ParameterTarget::outputTrim);
constexpr auto cabinetIndex = (size_t) tovek::parameterIndex (tovek::ParameterTarget::cabinet);
constexpr double settlingSeconds = 0.1;
constexpr double highestSettlingRate = oversamplingFactor * 384000.0;
} // namespace

tovek::CircuitControls TovekProcessor::readCircuitControls() const noexcept
{
    tovek::CircuitControls controls {};

    for (size_t i = 0; i < tovek::parameterTable.size(); ++i)
    {
        const auto& entry = tovek::parameterTable[i];
        if (entry.target != tovek::ParameterTarget::circuitControl)
            continue;

        controls[(size_t) entry.control] = tovek::circuitValue (entry.type, (double) rawValues[i]->load (std::memory_order_relaxed));
    }

    return controls;
}

float TovekProcessor::readOutputGain() const noexcept
{
    return juce::Decibels::decibelsToGain (rawValues[trimIndex]->load (std::memory_order_relaxed));
}

void TovekProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The buffers, the oversampler and the convolution engine take their
    // memory here, sized by what the host asks for. When the system cannot
    // give it, the processor stays unprepared and plays silence until the
    // next preparation succeeds; nothing is thrown into the host.
    maxBlockSize = 0;
    try
    {
        prepareChain (sampleRate, juce::jmax (1, maximumExpectedSamplesPerBlock));
    }
    catch (const std::exception&)
    {
        // maxBlockSize stays 0: processBlock plays silence.
    }
}

void TovekProcessor::prepareChain (double sampleRate, int samplesPerBlock)
{
    monoBuffer.setSize (1, samplesPerBlock);
    stereoBuffer.setSize (2, samplesPerBlock);

    oversampling.initProcessing ((size_t) samplesPerBlock);
    oversampling.reset();
    jackLimiter.reset (oversamplingFactor * sampleRate);

    const auto controls = readCircuitControls();
    circuit.setControls (controls, true);
    circuit.setSampleRate (oversamplingFactor * sampleRate);
    settleCircuit (controls, oversamplingFactor * sampleRate);

    cabinetStage.prepare (sampleRate, samplesPerBlock);

    outputGain.reset (sampleRate, outputRampSeconds);
    outputGain.setCurrentAndTargetValue (readOutputGain());

    setLatencySamples (juce::roundToInt (oversampling.getLatencyInSamples()));
    maxBlockSize = samplesPerBlock;
}

// The stored operating point is the amplifier at rest with every control at
// its default. Other settings start it away from rest: with Brilliance on, the
// phase inverter's cathode is suddenly grounded through 100 nF, and a volume
// at an end stop moves the grids. The first block would carry the jump to the
// new rest as a click of up to full scale. So the model runs on silence first,
// for a fixed stretch of model time on the preparing thread, long enough for
// every coupling capacitor involved to settle. At the defaults the start is at
// rest already and is left exactly as it was.
void TovekProcessor::settleCircuit (const tovek::CircuitControls& controls, double modelRate)
{
    if (controls == tovek::defaultControls)
        return;

    // A rate the model refuses leaves it at the one it had (192 kHz at
    // first). Past 384 kHz host rates the stretch stops growing, so that the
    // preparation stays bounded.
    const double rate = std::isfinite (modelRate) && modelRate > 0.0 ? juce::jmin (modelRate, highestSettlingRate) : 192000.0;
    const int settlingSamples = juce::roundToInt (settlingSeconds * rate);

    for (int i = 0; i < settlingSamples; ++i)
        circuit.processSample (0.0, 0.0);
}

void TovekProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (maxBlockSize < 1)
    {
        buffer.clear();
        return;
    }

    // Parameters are read once per block; a change made during a block takes
    // effect with the next one, gliding in the circuit and ramping in the trim.
    circuit.setControls (readCircuitControls(), false);
    outputGain.setTargetValue (readOutputGain());
    const bool cabinetOn = rawValues[cabinetIndex]->load (std::memory_order_relaxed) > cabinetOnThreshold;

    const int numSamples = buffer.getNumSamples();
    const int numIn = juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels());
    const int numOut = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int n = juce::jmin (numSamples - start, maxBlockSize);

        float* mono = monoBuffer.getWritePointer (0);
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < numIn; ++c)
                sum += buffer.getReadPointer (c)[start + i];
            mono[i] = numIn > 0 ? sum / (float) numIn : 0.0f;
        }

        juce::dsp::AudioBlock<float> monoBlock (monoBuffer.getArrayOfWritePointers(), 1, (size_t) n);
        auto upsampled = oversampling.processSamplesUp (monoBlock);
        float* modelSamples = upsampled.getChannelPointer (0);

        for (size_t i = 0; i < upsampled.getNumSamples(); ++i)
        {
            const double x = jackLimiter.process ((double) modelSamples[i]);
            modelSamples[i] = (float) (circuit.processSample (x, x) / speakerVoltsPerFullScale);
        }

        oversampling.processSamplesDown (monoBlock);

        stereoBuffer.copyFrom (0, 0, monoBuffer, 0, 0, n);
        stereoBuffer.copyFrom (1, 0, monoBuffer, 0, 0, n);

        // Refers to stereoBuffer's memory: no copy, no allocation.
        juce::AudioBuffer<float> cabinetView (stereoBuffer.getArrayOfWritePointers(), 2, n);
        cabinetStage.process (cabinetView, cabinetOn);

        const float* left = stereoBuffer.getReadPointer (0);
        const float* right = stereoBuffer.getReadPointer (1);
        float* out0 = numOut > 0 ? buffer.getWritePointer (0, start) : nullptr;
        float* out1 = numOut > 1 ? buffer.getWritePointer (1, start) : nullptr;

        // The gain advances once per sample even when no output is written,
        // so that its ramp stays in step with the audio.
        for (int j = 0; j < n; ++j)
        {
            const float g = outputGain.getNextValue();

            if (numOut == 1)
            {
                out0[j] = ((left[j] + right[j]) * 0.5f) * g;
            }
            else if (numOut == 2)
            {
                out0[j] = left[j] * g;
                out1[j] = right[j] * g;
            }
        }
    }
}

bool TovekProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    return isMonoOrStereo (layouts.getMainInputChannelSet())
        && isMonoOrStereo (layouts.getMainOutputChannelSet());
}
