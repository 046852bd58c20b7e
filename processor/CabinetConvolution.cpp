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
constexpr int longestImpulseSeconds = 10;

// However high its rate, a response is resampled to the host's, so it needs
// no more samples than 10 seconds at 768 kHz, the most any audio interface
// runs at. A header can declare billions at a rate of hundreds of megahertz,
// and a sparse file of a few kilobytes on disk hold them all: reading those
// would take tens of gigabytes.
constexpr int highestInterfaceRate = 768000;
constexpr juce::int64 mostImpulseSamples = (juce::int64) longestImpulseSeconds * highestInterfaceRate;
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

// A response peaking more than 60 dB above full scale would make the cabinet
// a thousand times louder than the amplifier: no loudspeaker and microphone
// give that, it is a wrong scale or not a response at all, and the sums of a
// long one reach towards the end of the float range.
constexpr float loudestPeak = 1000.0f;

// 2^-24 (-144 dBFS), below the smallest step a 24-bit file can hold and far
// below 16-bit resolution: a response peaking lower gives no audible cabinet,
// only silence, as the all-zero response of a damaged file does.
constexpr float quietestPeak = 1.0f / 16777216.0f;

// The rate of the build marker's convolution: its change-over fade (50 ms)
// then lasts two of its one-sample blocks.
constexpr double markerRate = 40.0;

// A whole number as the texts write it, in groups of three digits.
juce::String withThousands (juce::int64 number)
{
    auto digits = juce::String (number);
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return digits;
}

const juce::String& incompleteText()
{
    static const juce::String text ("The impulse response could not be decoded completely.");
    return text;
}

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

// The same test as isFiniteSample, counted over a chunk: integer compares
// with no branch, which the compiler turns into vector code.
bool chunkIsFinite (float* const* channels, int numChannels, int length) noexcept
{
    std::uint32_t nonFinite = 0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* samples = channels[channel];

        for (int i = 0; i < length; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            nonFinite += (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }
    }

    return nonFinite == 0;
}
} // namespace

CabinetConvolution::CabinetConvolution()
    : convolution (juce::dsp::Convolution::NonUniform { engineHeadSize }, engineThread),
      buildMarker (juce::dsp::Convolution::Latency { 0 }, engineThread)
{
    markerScratch.setSize (1, 1);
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
    // preparation, so it is in use from the very first block. The preparation
    // builds whatever the engine was still working on first.
    awaitingBuild = false;
    applyPendingImpulse();
    convolution.prepare ({ sampleRate, static_cast<juce::uint32> (maxBlockSize), 2 });

    // The preparation has built everything handed over, the marker's response too.
    buildMarker.prepare ({ markerRate, 1, 1 });
    awaitingBuild = buildMarker.getCurrentIRSize() != markerLength;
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

        // Whatever comes in, and whatever a sum may reach, nothing that is
        // not a number leaves for the host.
        if (! chunkIsFinite (wet, channels, chunkLength))
            silenceNonFiniteSamples (wet, channels, chunkLength);
    }
}

void CabinetConvolution::silenceNonFiniteSamples (float* const* channels, int numChannels, int length) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
            if (! isFiniteSample (channels[channel][i]))
                channels[channel][i] = 0.0f;

    // What overflowed is in the engine's state and would ring on for the
    // response's length.
    convolution.reset();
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
        return incompleteText();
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
        return "Use a cabinet impulse response no longer than " + juce::String (longestImpulseSeconds) + " seconds.";

    // Before the buffer: a damaged header can declare far more audio than
    // the file holds (and than memory holds).
    if (! opened.holdsDeclaredAudio())
        return incompleteText();

    if (length > mostImpulseSamples)
        return "The impulse response has too many samples: at most " + withThousands (mostImpulseSamples) + ", "
             + juce::String (longestImpulseSeconds) + " seconds at " + juce::String (highestInterfaceRate / 1000) + " kHz.";

    juce::AudioBuffer<float> impulse (juce::jmin (fileChannels, 2), static_cast<int> (length));

    // Fails too when another program has cut the file since it was opened.
    if (! reader->read (impulse.getArrayOfWritePointers(), impulse.getNumChannels(), 0, impulse.getNumSamples()))
        return incompleteText();

    if (! allSamplesFinite (impulse))
        return "The impulse response contains invalid sample values.";

    const float peak = impulse.getMagnitude (0, impulse.getNumSamples());

    if (peak > loudestPeak)
        return "The impulse response is too loud: its peak is more than " + juce::String (juce::roundToInt (20.0 * std::log10 (loudestPeak))) + " dB above full scale.";

    // All zeros is what a damaged file often decodes to; no cabinet sounds
    // like this, nor like a response below any audible level.
    if (peak < quietestPeak)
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
    // The marker that follows this response is made here too, so that the
    // audio side only sets its length (one sample or two) and moves it. Only
    // its length counts. Four samples: the buffer rounds every length up to a
    // multiple of four when it sizes its storage.
    juce::AudioBuffer<float> marker (1, 4);
    marker.clear();

    // The moves hand the slot's previous storage back to the caller's
    // buffers, which are freed after the lock is left: the audio side never
    // waits for a free.
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    pendingImpulse = std::move (buffer);
    pendingMarker = std::move (marker);
    pendingSampleRate = sampleRate;
    impulseName = name;
    pendingValid = true;
}

bool CabinetConvolution::engineHasBuiltTheLastResponse() noexcept
{
    // The marker's convolution takes up its newly built response while it processes.
    markerScratch.clear();
    juce::dsp::AudioBlock<float> block (markerScratch);
    buildMarker.process (juce::dsp::ProcessContextReplacing<float> (block));
    return buildMarker.getCurrentIRSize() == markerLength;
}

void CabinetConvolution::applyPendingImpulse()
{
    // The engine builds every response it is handed, in turn, on its own
    // thread: handed one per load, it would work through a queue of
    // responses the player has long replaced. A response stays here, where
    // a newer one replaces it, until the engine has built the one before.
    if (awaitingBuild)
    {
        if (! engineHasBuiltTheLastResponse())
            return;

        awaitingBuild = false;
    }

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
        ++responsesHandedOver;

        // The engine's thread builds in the order it is handed work, so the
        // marker's response is built once this one is. Its length tells it
        // from the one before.
        markerLength = markerLength == 1 ? 2 : 1;
        pendingMarker.setSize (1, markerLength, false, true, true); // within its storage: no allocation
        buildMarker.loadImpulseResponse (std::move (pendingMarker), markerRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
        awaitingBuild = true;
    }
}

} // namespace tovek
