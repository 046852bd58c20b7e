#pragma once

// The standalone program's start and stop, as far as they read outside bytes:
// it opens its user settings, restores the saved state they hold into the
// processor, reads its audio device setup (XML held in a value, parsed
// again) and saves the settings when it quits, through the same checks the program's corrected copy of JUCE's
// standalone application calls (cmake/PatchStandaloneState.cmake).

#include "StandaloneSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tovek::fuzzing
{

inline void restoreAsTheProgramStarts (juce::ApplicationProperties& properties, juce::AudioProcessor& processor)
{
    if (auto* settings = tovek::userSettingsWithinBounds (properties))
    {
        juce::MemoryBlock block;
        if (tovek::decodeSavedState (settings->getValue ("filterState"), block))
            processor.setStateInformation (block.getData(), (int) block.getSize());

        settings->getXmlValue ("audioSetup");
        settings->save();
    }
}

} // namespace tovek::fuzzing
