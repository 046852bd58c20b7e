# JUCE 7.0.5's VST3 wrapper copies a bus mapping, which owns a std::vector, in
# setUpInputChannels on every audio block: one heap allocation and one free per
# input bus on the audio thread. The wrapper includes the header as
# <juce_audio_processors/format_types/juce_VST3Common.h>, so a corrected copy
# in the build tree, ahead of the JUCE modules on the include path, replaces it
# for the targets given here.

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedJuceSource.cmake)

set(TOVEK_VST3_COMMON_ORIGINAL_LINE "const auto mapping = map[busIndex];")
set(TOVEK_VST3_COMMON_CORRECTED_LINE "const auto& mapping = map[busIndex];")

# Puts the corrected header first on the include path of each given target.
function(tovek_patch_vst3_common)
    tovek_write_corrected_juce_source(juce::juce_audio_processors
        "juce_audio_processors/format_types/juce_VST3Common.h"
        "${TOVEK_VST3_COMMON_ORIGINAL_LINE}" "${TOVEK_VST3_COMMON_CORRECTED_LINE}"
        "check whether its setUpInputChannels still copies the bus mapping on every block before building."
        corrected_file)

    foreach(target IN LISTS ARGN)
        target_include_directories(${target} BEFORE PRIVATE "${CMAKE_BINARY_DIR}/juce-corrected")
    endforeach()
endfunction()
