#pragma once

// The standalone program's restore of the saved state from its settings
// file, as the program's corrected holder does it (the copy of JUCE's
// StandalonePluginHolder::reloadPluginState that
// cmake/PatchStandaloneState.cmake writes): a size the encoded characters
// after it cannot hold is no saved state; otherwise the decoded block goes
// to setStateInformation.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tovek::fuzzing
{

inline void restoreStandaloneState (juce::PropertySet& settings, juce::AudioProcessor& processor)
{
    juce::MemoryBlock data;
    const auto encoded = settings.getValue ("filterState");
    const auto dot = encoded.indexOfChar ('.');
    const auto declaredSize = dot > 0 ? encoded.substring (0, dot).getIntValue() : 0;
    const auto encodedCharacters = (juce::int64) encoded.length() - dot - 1;

    if (declaredSize > 0 && (juce::int64) declaredSize <= encodedCharacters * 6 / 8 + 1
        && data.fromBase64Encoding (encoded) && data.getSize() > 0)
        processor.setStateInformation (data.getData(), (int) data.getSize());
}

} // namespace tovek::fuzzing
