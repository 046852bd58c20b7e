#pragma once

// The offline host's --help: the usage, the input's scale, every option and
// every parameter of the processor it is given, read from the processor's
// own parameter objects (id, range, default) with what the panel shows for
// each, and an example.

#include <juce_audio_processors/juce_audio_processors.h>

juce::String renderHelp (const juce::AudioProcessor& processor);

// The values a parameter with whole steps takes, as "0 or 1" or "0, 1 or 2";
// empty for a continuous one.
juce::String wholeValuesOf (const juce::RangedAudioParameter& parameter);
