# JUCE 7.0.5's VST3 wrapper reads the 64-bit size of its private section from
# the end of a component state and subtracts it from the block size with no
# bound (JuceVST3Component::setStateInformation). One flipped bit in that field
# wraps the size, and the section is then read far outside the block: the host
# crashes. A size larger than the bytes in front of it names no private
# section, and the whole block goes to the plug-in, whose reader refuses what
# it cannot use.
#
# The wrapper source is included by a relative path from
# juce_audio_plugin_client_VST3.cpp, so no include path reaches it. The VST3
# target compiles a corrected copy of the wrapper in its place, and the
# installed file that includes it is left out of the build. That file compiles
# to nothing in the other wrappers' targets (it is guarded by
# JucePlugin_Build_VST3), so leaving it out changes nothing there.

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedJuceSource.cmake)

set(TOVEK_VST3_WRAPPER_ORIGINAL_TEXT "size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);")
set(TOVEK_VST3_WRAPPER_CORRECTED_TEXT [=[// A damaged block can carry any size here. A section, its leading
                // zero word and this size field must fit in the block, or there is
                // no private section and the whole block is the plug-in's own.
                const auto bytesInFront = size - jucePrivDataIdentifierSize - sizeof (uint64);

                if (bytesInFront < sizeof (uint64) || privateDataSize > bytesInFront - sizeof (uint64))
                {
                    pluginInstance->setStateInformation (data, sizeAsInt);
                    return;
                }

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=])

# Compiles the corrected wrapper into the given VST3 wrapper target. Call it in
# the folder that creates the target: the installed source is left out there.
function(tovek_patch_vst3_wrapper target)
    tovek_write_corrected_juce_source(juce::juce_audio_plugin_client
        "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
        "${TOVEK_VST3_WRAPPER_ORIGINAL_TEXT}" "${TOVEK_VST3_WRAPPER_CORRECTED_TEXT}"
        "check whether JuceVST3Component::setStateInformation still trusts the private section's size before building."
        corrected_wrapper)

    get_target_property(modules_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(including_source "${modules_dir}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    file(STRINGS "${including_source}" include_lines REGEX "^#include")
    list(LENGTH include_lines include_count)
    if(NOT include_count EQUAL 1 OR NOT include_lines MATCHES "^#include \"VST3/juce_VST3_Wrapper.cpp\"\r?$")
        message(FATAL_ERROR
            "The VST3 wrapper correction expects ${including_source} to include only "
            "'VST3/juce_VST3_Wrapper.cpp' (found: ${include_lines}). This JUCE differs from 7.0.5: "
            "check what that file compiles before replacing it.")
    endif()

    set_source_files_properties("${including_source}" PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE "${corrected_wrapper}")

    # The copy's own includes name the framework's files relative to the
    # installed wrapper ("../utility/..."); they are found from there.
    target_include_directories(${target} PRIVATE "${modules_dir}/juce_audio_plugin_client/VST3")
endfunction()
