# JUCE 7.0.5's VST3 wrapper copies a bus mapping, which owns a std::vector, in
# setUpInputChannels on every audio block: one heap allocation and one free per
# input bus on the audio thread. The wrapper includes the header as
# <juce_audio_processors/format_types/juce_VST3Common.h>, so a corrected copy
# in the build tree, ahead of the JUCE modules on the include path, replaces it
# for the targets given here. The installed framework stays untouched.

set(TOVEK_VST3_COMMON_ORIGINAL_LINE "const auto mapping = map[busIndex];")
set(TOVEK_VST3_COMMON_CORRECTED_LINE "const auto& mapping = map[busIndex];")

function(tovek_write_corrected_vst3_common out_include_dir)
    get_target_property(modules_dir juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set(relative_path "juce_audio_processors/format_types/juce_VST3Common.h")
    set(installed "${modules_dir}/${relative_path}")

    if(NOT EXISTS "${installed}")
        message(FATAL_ERROR "The VST3 wrapper fix expects the JUCE header ${installed}, which does not exist.")
    endif()

    file(READ "${installed}" original)
    string(REPLACE "${TOVEK_VST3_COMMON_ORIGINAL_LINE}" "" without_line "${original}")
    string(LENGTH "${original}" original_length)
    string(LENGTH "${without_line}" without_length)
    string(LENGTH "${TOVEK_VST3_COMMON_ORIGINAL_LINE}" line_length)
    math(EXPR occurrences "(${original_length} - ${without_length}) / ${line_length}")

    if(NOT occurrences EQUAL 1)
        message(FATAL_ERROR
            "The VST3 wrapper fix expects the line '${TOVEK_VST3_COMMON_ORIGINAL_LINE}' exactly once "
            "in ${installed} (found ${occurrences} times). This JUCE differs from 7.0.5: check whether its "
            "setUpInputChannels still copies the bus mapping on every block before building.")
    endif()

    string(REPLACE "${TOVEK_VST3_COMMON_ORIGINAL_LINE}" "${TOVEK_VST3_COMMON_CORRECTED_LINE}" corrected "${original}")

    # file(READ) drops carriage returns; keep the installed line endings so that
    # the copy differs from the original by the one token only.
    file(READ "${installed}" first_bytes LIMIT 4096 HEX)
    if(first_bytes MATCHES "0d0a")
        string(REPLACE "\n" "\r\n" corrected "${corrected}")
    endif()

    set(include_dir "${CMAKE_BINARY_DIR}/juce-corrected")
    set(corrected_file "${include_dir}/${relative_path}")

    # Rewriting an unchanged file would rebuild the wrapper on every configure.
    set(existing "")
    if(EXISTS "${corrected_file}")
        file(READ "${corrected_file}" existing)
    endif()
    if(NOT existing STREQUAL corrected)
        file(WRITE "${corrected_file}" "${corrected}")
    endif()

    # A different installed JUCE must be looked at again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${installed}")

    set(${out_include_dir} "${include_dir}" PARENT_SCOPE)
endfunction()

# Puts the corrected header first on the include path of each given target.
function(tovek_patch_vst3_common)
    tovek_write_corrected_vst3_common(include_dir)
    foreach(target IN LISTS ARGN)
        target_include_directories(${target} BEFORE PRIVATE "${include_dir}")
    endforeach()
endfunction()
