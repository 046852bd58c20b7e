// The offline host: renders an audio file through the plug-in's processor,
// created through the same entry point the wrappers use, at the file's own
// rate and a chosen block size, and writes the result as a 32-bit float WAV.
// Meant for tests and listening checks; the output is deterministic.

#include "RenderHelp.h"
#include "RenderOptions.h"
#include "ReplacementFile.h"
#include "SystemErrorText.h"

#include "ImpulseFileReader.h"
#include "TovekProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <new>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "tovek_render: " << message << std::endl;
    return 1;
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

juce::String parameterIds (juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->getParameterID());
    return ids.joinIntoString (", ");
}

// Sets a parameter by its own value; a value outside the range is refused
// rather than clamped, so a typo cannot silently render something else. The
// checks are made on the value as typed, before it is rounded to a float,
// and a refusal quotes it so.
juce::String applySetting (juce::AudioProcessor& processor, const ParameterSetting& setting)
{
    const auto& [id, value, typed] = setting;
    auto* parameter = findParameter (processor, id);
    if (parameter == nullptr)
        return "unknown parameter \"" + id + "\"; the ids are: " + parameterIds (processor);

    const auto& range = parameter->getNormalisableRange();
    if (value < range.start || value > range.end)
        return "value " + typed + " for \"" + id + "\" is outside " + juce::String (range.start) + " to "
             + juce::String (range.end);

    // A switch or a selector would round a value between its steps in silence.
    if (const auto whole = wholeValuesOf (*parameter); whole.isNotEmpty())
    {
        const auto steps = (value - range.start) / range.interval;
        if (steps != std::floor (steps))
            return "\"" + id + "\" takes only " + whole + ", not " + typed;
    }

    parameter->setValueNotifyingHost (range.convertTo0to1 ((float) value));
    return {};
}

// The processor, created as the wrappers create it, with the file's layout,
// the settings and the cabinet response applied, prepared for the file's rate.
std::unique_ptr<juce::AudioProcessor> makeProcessor (const RenderOptions& options, int channels, double sampleRate,
                                                     juce::String& error)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* tovek = dynamic_cast<TovekProcessor*> (processor.get());
    jassert (tovek != nullptr);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor->setBusesLayout (layout))
    {
        error = "the plug-in refused a " + set.getDescription() + " layout";
        return {};
    }

    for (const auto& setting : options.settings)
        if (error = applySetting (*processor, setting); error.isNotEmpty())
            return {};

    // Loaded before preparation: the cabinet hands a pending response to its
    // engine while preparing, so the first block is already convolved with it
    // and nothing waits on the engine's background thread.
    if (options.impulse != juce::File())
    {
        if (auto reason = reasonUnreadable (options.impulse); reason.isNotEmpty())
        {
            error = "cannot read \"" + options.impulse.getFullPathName() + "\": " + reason;
            return {};
        }
        if (auto refusal = tovek->loadCabinetImpulse (options.impulse); refusal.isNotEmpty())
        {
            error = "\"" + options.impulse.getFullPathName() + "\": " + refusal;
            return {};
        }
    }

    processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor->prepareToPlay (sampleRate, options.blockSize);
    return processor;
}

bool allFinite (const juce::AudioBuffer<float>& audio, int start, int length)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* samples = audio.getReadPointer (c, start);
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (samples[i]))
                return false;
    }
    return true;
}

int render (const RenderOptions& options)
{
    const auto inputName = "\"" + options.input.getFullPathName() + "\"";

    if (auto refusal = ReplacementFile::refusalFor (options.output); refusal.isNotEmpty())
        return fail (refusal);

    // Created first, so that a destination that cannot be written fails
    // before the render rather than after it.
    juce::String error;
    ReplacementFile output (options.output);
    auto stream = output.createStream (error);
    if (stream == nullptr)
        return fail (error);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (auto reason = reasonUnreadable (options.input); reason.isNotEmpty())
        return fail ("cannot read " + inputName + ": " + reason);

    // The audio is read through the impulse loader's reader: the framework's
    // readers trust a header's length and pad what the file lacks with zeros.
    auto reader = std::make_unique<tovek::ImpulseFileReader> (formats, options.input);
    if (reader->get() == nullptr)
        return fail ("cannot read " + inputName + " as an audio file"
                     + (reader->refusal().isNotEmpty() ? ": " + reader->refusal() : juce::String()));

    const int channels = (int) reader->get()->numChannels;
    const double sampleRate = reader->get()->sampleRate;
    const auto inputSamples = reader->get()->lengthInSamples;
    if (channels < 1 || channels > 2)
        return fail ("the input has " + juce::String (channels) + " channels; the plug-in takes mono or stereo");
    if (! (sampleRate > 0.0) || inputSamples <= 0)
        return fail ("the input holds no audio");
    if (sampleRate > highestRenderRate)
        return fail (inputName + " declares a sample rate of " + juce::String ((juce::int64) sampleRate) + " Hz; the highest rendered is "
                     + juce::String ((juce::int64) highestRenderRate) + " Hz");
    if (! reader->holdsDeclaredAudio())
        return fail (inputName + " is damaged: its header declares " + juce::String (inputSamples)
                     + " samples, more than the file holds");

    auto processor = makeProcessor (options, channels, sampleRate, error);
    if (processor == nullptr)
        return fail (error);

    // With --align the output is shifted back by the reported latency (and
    // rendered that much longer), so that it lines up with the input.
    const int latency = processor->getLatencySamples();
    const int skip = options.alignToInput ? latency : 0;
    const auto tailSamples = (juce::int64) std::ceil (options.tailSeconds * sampleRate);
    const auto outputSamples = inputSamples + tailSamples;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
    if (writer == nullptr)
        return fail ("cannot create a WAV writer for \"" + options.output.getFullPathName() + "\"");
    stream.release(); // the writer owns it now

    // Read, processed and written one block at a time: the memory a render
    // takes is that of a block, however long the input or the tail, or
    // however long a sparse file's header says it is.
    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (juce::int64 start = 0; start < outputSamples + skip; start += options.blockSize)
    {
        const int n = (int) std::min<juce::int64> (options.blockSize, outputSamples + skip - start);
        juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), channels, 0, n);
        part.clear();

        const auto fromInput = (int) std::clamp<juce::int64> (inputSamples - start, 0, n);
        // Fails too when another program has cut the file since it was opened.
        if (fromInput > 0 && ! reader->get()->read (&part, 0, fromInput, start, true, true))
            return fail ("could not decode " + inputName + " completely");

        processor->processBlock (part, midi);

        const int first = (int) std::clamp<juce::int64> (skip - start, 0, n); // before the aligned output starts
        if (first == n)
            continue;
        if (! allFinite (part, first, n - first))
            return fail ("the rendered output is not finite (it holds infinite or NaN samples); nothing was written");
        peak = std::max (peak, part.getMagnitude (first, n - first));
        if (! writer->writeFromAudioSampleBuffer (part, first, n - first))
            return fail (output.writingFailure());
    }
    writer.reset();
    reader.reset();

    processor->releaseResources();
    const auto description = dynamic_cast<TovekProcessor&> (*processor).getCabinetDescription();
    processor.reset();

    if (auto failure = output.commit(); failure.isNotEmpty())
        return fail (failure);

    std::cout << "rendered " << outputSamples << " samples, " << channels << " channel(s), at " << sampleRate
              << " Hz in blocks of " << options.blockSize << "; latency " << latency << " samples"
              << (options.alignToInput ? " (removed)" : "") << "; cabinet: " << description
              << "; peak " << peak << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = parseRenderOptions (arguments, error);
    if (! options)
    {
        std::cerr << "tovek_render: " << error << "\n" << renderUsage() << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    if (options->usageRequested)
    {
        const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        std::cout << renderHelp (*processor) << std::endl;
        return 0;
    }

    try
    {
        return render (*options);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to render \"" + options->input.getFullPathName() + "\"");
    }
}
