#pragma once

// What the fuzz targets share. Every target takes its input the way the
// product takes outside bytes: as a file on disk where the product reads a
// file, as a block in memory where a host hands one over. Inputs run one
// after another on the thread that first calls startJuce, which becomes
// JUCE's message thread, as a host's would be.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tovek::fuzzing
{

// Starts JUCE's message manager once, on the calling thread; it stays up
// until the process ends.
void startJuce();

// A folder of this process's own, in the temporary folder (TMPDIR), for the
// files a target writes; made on first use.
juce::File workFolder();

// The extension a user's file holding these bytes would have, from the
// magic at its start: ".wav" for RIFF (and for anything unrecognised, the
// loader's most common input), ".aif", ".flac" or ".ogg".
const char* extensionFor (const std::uint8_t* data, size_t size);

// Writes the bytes into the work folder as <stem><extension for the bytes>.
juce::File writeInputFile (const juce::String& stem, const std::uint8_t* data, size_t size);

// The plug-in's processor, created as the wrappers create it and prepared
// as a host prepares it.
std::unique_ptr<juce::AudioProcessor> createPreparedProcessor (double sampleRate, int blockSize);

// Runs the message loop until every message posted before the call has
// been delivered (an AsyncUpdater's update among them).
void dispatchPendingMessages();

} // namespace tovek::fuzzing

// The entry point of each target, for libFuzzer and for the replay.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);
