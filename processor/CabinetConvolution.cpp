#include "CabinetConvolution.h"

#include "DefaultImpulse.h"
#include "ImpulseFileReader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

namespace tovek
{
namespace
{
const char* const defaultImpulseName = "2x12 open-back approximation (not on the schematic)";
constexpr double defaultImpulseRate = 48000.0;
constexpr double longestImpulseSeconds = 10.0;
constexpr double crossFadeSeconds = 0.02;

// The engine convolves a response's first engineHeadSize samples at the
// host's block size with no latency, and the rest in partitions of this size,
// one partition late, which is exactly where that rest starts: the sum has no
// latency. A single partition the size of a small host block makes every block
// pay for the whole of a long response. 8192 holds the whole built-in response
// (4800 samples at 44.1 and 48 kHz), which so keeps its one partition, its
// rounding and its cost. For a 10 s response at small host blocks it is the
// cheapest head (cabinet_bench times the engine at several): a smaller head
// makes every block dearer and the block that computes a whole tail partition
// come round more often; a larger one makes that block heavier and small
// blocks dearer, for little gain at large ones.
constexpr int engineHeadSize = 8192;

// Infinity and NaN are exactly the floats whose eight exponent bits are all set.
bool isFiniteSample (float sample) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

bool allSamplesFinite (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! isFiniteSample (samples[i]))
                return false;
    }

    return true;
}
} // namespace

CabinetConvolution::CabinetConvolution()
    : convolution (juce::dsp::Convolution::NonUniform { engineHeadSize })
{
    formatManager.registerBasicFormats();
    loadDefaultImpulse();
}

CabinetConvolution::~CabinetConvolution() = default;

void CabinetConvolution::prepare (double sampleRate, int maximumBlockSize)
{
    maxBlockSize = juce::jmax (1, maximumBlockSize);
    dryScratch.setSize (2, maxBlockSize, false, false, false);
    wetGain.reset (sampleRate, crossFadeSeconds);
    firstBlock = true;

    // Handing over first lets the engine build a waiting response into its
    // preparation, so it is in use from the very first block.
    applyPendingImpulse();
    convolution.prepare ({ sampleRate, static_cast<juce::uint32> (maxBlockSize), 2 });
}

void CabinetConvolution::process (juce::AudioBuffer<float>& buffer, bool enabled)
{
    const juce::ScopedNoDenormals noDenormals;

    const int length = buffer.getNumSamples();

    if (maxBlockSize <= 0 || buffer.getNumChannels() <= 0 || length <= 0)
        return;

    applyPendingImpulse();

    const float target = enabled ? 1.0f : 0.0f;

    if (firstBlock)
    {
        wetGain.setCurrentAndTargetValue (target);
        firstBlock = false;
    }
    else
    {
        wetGain.setTargetValue (target);
    }

    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), static_cast<size_t> (channels),
                                        static_cast<size_t> (length));

    for (int start = 0; start < length; start += maxBlockSize)
    {
        const int chunkLength = juce::jmin (maxBlockSize, length - start);

        for (int channel = 0; channel < channels; ++channel)
            dryScratch.copyFrom (channel, 0, buffer, channel, start, chunkLength);

        // The engine runs even while fully dry, so its state is current when the
        // cabinet is switched back on.
        auto chunk = block.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (chunkLength));
        convolution.process (juce::dsp::ProcessContextReplacing<float> (chunk));

        float* wet[2] {};
        const float* dry[2] {};

        for (int channel = 0; channel < channels; ++channel)
        {
            wet[channel] = buffer.getWritePointer (channel, start);
            dry[channel] = dryScratch.getReadPointer (channel);
        }

        for (int i = 0; i < chunkLength; ++i)
        {
            const float g = wetGain.getNextValue();

            // Fully dry is the input itself, bit for bit, not a mix that rounds.
            for (int channel = 0; channel < channels; ++channel)
                wet[channel][i] = g == 0.0f ? dry[channel][i] : (wet[channel][i] - dry[channel][i]) * g + dry[channel][i];
        }
    }
}

void CabinetConvolution::loadDefaultImpulse()
{
    setPendingImpulse (makeDefaultImpulse (defaultImpulseRate), defaultImpulseRate, defaultImpulseName);
}

juce::String CabinetConvolution::loadImpulseFile (const juce::File& file)
{
    // Nothing may escape a load: a file that cannot be held in memory is
    // refused like any other that cannot be read in full.
    try
    {
        return checkAndHandOver (file);
    }
    catch (const std::exception&)
    {
        return "The impulse response could not be decoded completely.";
    }
}

juce::String CabinetConvolution::checkAndHandOver (const juce::File& file)
{
    ImpulseFileReader opened (formatManager, file);
    auto* reader = opened.get();

    if (reader == nullptr)
        return "Could not read this impulse response audio file.";

    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    const int fileChannels = static_cast<int> (reader->numChannels);

    if (! (rate > 0.0) || length <= 0 || fileChannels < 1)
        return "The impulse response contains no usable audio.";

    if (length > std::numeric_limits<int>::max() || static_cast<double> (length) / rate > longestImpulseSeconds)
        return "Use a cabinet impulse response no longer than 10 seconds.";

    // Before the buffer: a damaged header can declare far more audio than
    // the file holds (and than memory holds).
    if (! opened.holdsDeclaredAudio())
        return "The impulse response could not be decoded completely.";

    juce::AudioBuffer<float> impulse (juce::jmin (fileChannels, 2), static_cast<int> (length));

    if (! reader->read (impulse.getArrayOfWritePointers(), impulse.getNumChannels(), 0, impulse.getNumSamples()))
        return "The impulse response could not be decoded completely.";

    if (! allSamplesFinite (impulse))
        return "The impulse response contains invalid sample values.";

    // What a damaged file often decodes to; no cabinet sounds like this.
    if (impulse.getMagnitude (0, impulse.getNumSamples()) == 0.0f)
        return "The impulse response is silent.";

    setPendingImpulse (std::move (impulse), rate, file.getFileName());
    return {};
}

juce::String CabinetConvolution::getImpulseName() const
{
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    return impulseName;
}

void CabinetConvolution::setPendingImpulse (juce::AudioBuffer<float>&& buffer, double sampleRate,
                                            const juce::String& name)
{
    // The move hands the slot's previous storage back to the caller's buffer,
    // which the caller frees after the lock is left: the audio side never
    // waits for a free.
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    pendingImpulse = std::move (buffer);
    pendingSampleRate = sampleRate;
    impulseName = name;
    pendingValid = true;
}

void CabinetConvolution::applyPendingImpulse()
{
    const juce::SpinLock::ScopedTryLockType lock (pendingLock);

    if (! lock.isLocked())
        return;

    if (pendingValid)
    {
        convolution.loadImpulseResponse (std::move (pendingImpulse), pendingSampleRate,
                                         juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
        pendingValid = false;
    }
}

} // namespace tovek
