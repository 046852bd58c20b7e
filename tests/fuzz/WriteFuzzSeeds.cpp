// Writes the fuzz targets' seed corpus: small real files of each kind the
// targets take, made with the framework's writers and the processor's own
// state, one folder per target. Run once when a kind of input is added:
//   build/tests/fuzz/fuzz_seed_writer tests/fuzz/corpus

#include "StateBlockInput.h"
#include "TestImpulses.h"
#include "WavFileWriter.h"

#include "TovekProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
struct AudioSeed
{
    const char* name;
    int channels;
    double sampleRate;
    int bits;
    bool withMetadata = false;
};

// Every format the loader and the offline host read, at the depths their
// writers offer, and WAV and AIFF files with every kind of metadata chunk
// their writers make; the files are a few hundred frames long.
constexpr AudioSeed audioSeeds[] {
    { "pcm16-metadata.wav", 1, 48000.0, 16, true }, { "pcm16-markers.aif", 1, 48000.0, 16, true },
    { "pcm8-mono.wav", 1, 48000.0, 8 },    { "pcm16-mono.wav", 1, 48000.0, 16 },
    { "pcm24-stereo.wav", 2, 44100.0, 24 }, { "float32-stereo.wav", 2, 96000.0, 32 },
    { "pcm16-stereo.aif", 2, 48000.0, 16 }, { "pcm24-mono.aif", 1, 44100.0, 24 },
    { "pcm16-stereo.flac", 2, 48000.0, 16 }, { "pcm24-mono.flac", 1, 96000.0, 24 },
    { "stereo.ogg", 2, 44100.0, 16 },
};

juce::AudioBuffer<float> seedAudio (int channels, int frames)
{
    const auto noise = tovek::testing::makeDecayingNoiseImpulse (frames);
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, noise.getSample (c, i) * 10.0f + 0.2f * (float) std::sin (0.05 * i));
    return audio;
}

// Broadcast, sampler, instrument, cue, label, note, information and iXML
// chunks in a WAV file; markers and the instrument in an AIFF file.
juce::StringPairArray metadataFor (const AudioSeed& seed)
{
    if (! seed.withMetadata)
        return {};

    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("cabinet", "tests", "seed", juce::Time (0), 0, "");
    const std::pair<const char*, const char*> values[] {
        { "MidiUnityNote", "60" },     { "NumSampleLoops", "0" },      { "NumCuePoints", "1" },
        { "Cue0Identifier", "1" },     { "Cue0Offset", "10" },         { "NumCueLabels", "1" },
        { "CueLabel0Identifier", "1" }, { "CueLabel0Text", "attack" }, { "NumCueNotes", "1" },
        { "CueNote0Identifier", "1" },  { "CueNote0Text", "room" },
        { juce::WavAudioFormat::riffInfoTitle, "cabinet" }, { juce::WavAudioFormat::aswgProject, "cabinet" },
    };
    for (const auto& [key, value] : values)
        metadata.set (key, value);
    return metadata;
}

juce::MemoryBlock encoded (const AudioSeed& seed, int frames)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const juce::String name (seed.name);
    juce::AudioFormat* format = name.endsWith (".wav") ? (juce::AudioFormat*) &wav
                              : name.endsWith (".aif") ? (juce::AudioFormat*) &aiff
                              : name.endsWith (".flac") ? (juce::AudioFormat*) &flac
                                                        : (juce::AudioFormat*) &ogg;

    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (new juce::MemoryOutputStream (bytes, false), seed.sampleRate,
                                     (unsigned int) seed.channels, seed.bits, metadataFor (seed), 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (seedAudio (seed.channels, frames), 0, frames))
            return {};
    }
    return bytes;
}

bool write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty() || ! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }
    return true;
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The processor's blocks: as it starts, with its controls moved, and with a
// cabinet file that the fuzz input carries after the block.
std::vector<std::pair<const char*, juce::MemoryBlock>> stateSeeds()
{
    std::unique_ptr<TovekProcessor> processor (dynamic_cast<TovekProcessor*> (createPluginFilter()));
    std::vector<std::pair<const char*, juce::MemoryBlock>> seeds;
    seeds.emplace_back ("default", stateOf (*processor));

    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (0.7f);
    seeds.emplace_back ("controls-moved", stateOf (*processor));

    processor->parameters.state.setProperty ("cabinetIR", tovek::fuzzing::impulsePathPlaceholder, nullptr);
    const std::pair<const char*, AudioSeed> cabinets[] { { "cabinet-wav", audioSeeds[3] }, { "cabinet-flac", audioSeeds[8] } };
    for (const auto& [name, seed] : cabinets)
    {
        auto block = stateOf (*processor);
        const auto file = encoded (seed, 64);
        block.append (file.getData(), file.getSize());
        seeds.emplace_back (name, block);
    }
    return seeds;
}

// The standalone program's settings file as it writes it, in its XML form
// and in the binary form the file reader takes as well.
juce::MemoryBlock settingsFile (const juce::MemoryBlock& state, juce::PropertiesFile::StorageFormat storage)
{
    const auto file = juce::File::createTempFile (".settings");
    juce::PropertiesFile::Options options;
    options.applicationName = "Zarvo Tovek";
    options.filenameSuffix = ".settings";
    options.storageFormat = storage;
    {
        juce::PropertiesFile settings (file, options);
        juce::XmlElement audio ("DEVICESETUP");
        audio.setAttribute ("deviceType", "ALSA");
        audio.setAttribute ("audioOutputDeviceName", "Built-in Audio");
        audio.setAttribute ("audioInputDeviceName", "Built-in Audio");
        audio.setAttribute ("audioDeviceRate", 48000.0);
        settings.setValue ("audioSetup", &audio);
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.saveIfNeeded();
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();
    return bytes;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz_seed_writer <corpus folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    bool written = true;

    for (const auto& seed : audioSeeds)
    {
        written &= write (corpus.getChildFile ("impulse_file").getChildFile (seed.name), encoded (seed, 256));
        written &= write (corpus.getChildFile ("render_input").getChildFile (seed.name), encoded (seed, 480));
    }

    const auto states = stateSeeds();
    for (const auto& [name, block] : states)
        written &= write (corpus.getChildFile ("state_block").getChildFile (name), block);

    written &= write (corpus.getChildFile ("standalone_settings").getChildFile ("default.settings"),
                      settingsFile (states[0].second, juce::PropertiesFile::storeAsXML));
    written &= write (corpus.getChildFile ("standalone_settings").getChildFile ("controls-moved.settings"),
                      settingsFile (states[1].second, juce::PropertiesFile::storeAsXML));
    written &= write (corpus.getChildFile ("standalone_settings").getChildFile ("binary.settings"),
                      settingsFile (states[1].second, juce::PropertiesFile::storeAsBinary));
    return written ? 0 : 1;
}
