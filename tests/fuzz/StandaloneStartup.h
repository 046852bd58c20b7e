#pragma once

// The standalone program's start, as far as it reads outside bytes: it opens
// its user settings, and restores the saved state they hold into the
// processor. The two reading steps are those of the program's corrected
// copy of JUCE's standalone application (cmake/PatchStandaloneState.cmake),
// under the names the program's own settings checks give them.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tovek::fuzzing
{

namespace juceStandalone
{
// JUCE's settings file, opened as JUCE opens it.
inline juce::PropertiesFile* userSettingsWithinBounds (juce::ApplicationProperties& properties)
{
    return properties.getUserSettings();
}

// A size the encoded characters after it cannot hold is no saved state:
// decoding allocates that size first.
inline bool decodeSavedState (const juce::String& encoded, juce::MemoryBlock& block)
{
    const auto dot = encoded.indexOfChar ('.');
    const auto declaredSize = dot > 0 ? encoded.substring (0, dot).getIntValue() : 0;
    const auto encodedCharacters = (juce::int64) encoded.length() - dot - 1;

    return declaredSize > 0 && (juce::int64) declaredSize <= encodedCharacters * 6 / 8 + 1
        && block.fromBase64Encoding (encoded) && block.getSize() > 0;
}
} // namespace juceStandalone

// The reading steps the program takes.
namespace startup = juceStandalone;

inline void restoreAsTheProgramStarts (juce::ApplicationProperties& properties, juce::AudioProcessor& processor)
{
    if (auto* settings = startup::userSettingsWithinBounds (properties))
    {
        juce::MemoryBlock block;
        if (startup::decodeSavedState (settings->getValue ("filterState"), block))
            processor.setStateInformation (block.getData(), (int) block.getSize());
    }
}

} // namespace tovek::fuzzing
