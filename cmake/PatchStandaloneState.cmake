# JUCE 7.0.5's standalone program reads its saved state back from its settings
# file with MemoryBlock::fromBase64Encoding, which allocates the size written in
# front of the encoded bytes before it decodes them
# (StandalonePluginHolder::reloadPluginState). A damaged file whose size field
# is beyond an int, or negative, asks for all memory: the program dies of
# std::bad_alloc at every start until the file is deleted by hand. A size that
# the characters after it cannot hold is no saved state; the program then
# starts at its defaults.
#
# The holder lives in a header that juce_StandaloneFilterApp.cpp includes from
# its own folder, and that file is included by a relative path from
# juce_audio_plugin_client_Standalone.cpp, so no include path reaches it. The
# header is corrected in a copy in the build tree, and the two files that
# include it are copied, unchanged, beside it; the standalone target compiles
# the copy of the outer file in place of the installed one. The installed
# file compiles to nothing in the other wrappers' targets (it is guarded by
# JucePlugin_Build_Standalone), so leaving it out changes nothing there.

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedJuceSource.cmake)

set(TOVEK_STANDALONE_STATE_ORIGINAL_TEXT [=[if (data.fromBase64Encoding (settings->getValue ("filterState")) && data.getSize() > 0)]=])
set(TOVEK_STANDALONE_STATE_CORRECTED_TEXT [=[// A damaged settings file can carry any size in front of the
            // encoded state, and decoding allocates that size first. A size
            // the characters after it cannot hold is no saved state.
            const auto encoded = settings->getValue ("filterState");
            const auto dot = encoded.indexOfChar ('.');
            const auto declaredSize = dot > 0 ? encoded.substring (0, dot).getIntValue() : 0;
            const auto encodedCharacters = (int64) encoded.length() - dot - 1;

            if (declaredSize > 0 && (int64) declaredSize <= encodedCharacters * 6 / 8 + 1
                 && data.fromBase64Encoding (encoded) && data.getSize() > 0)]=])

set(TOVEK_STANDALONE_APP_INCLUDE [=[#include "juce_StandaloneFilterWindow.h"]=])
set(TOVEK_STANDALONE_CLIENT_INCLUDE [=[#include "Standalone/juce_StandaloneFilterApp.cpp"]=])

# Compiles the corrected standalone application into the given standalone
# wrapper target. Call it in the folder that creates the target: the installed
# source is left out there.
function(tovek_patch_standalone_state target)
    set(hint "check whether StandalonePluginHolder::reloadPluginState still decodes the saved state unchecked, and what includes it, before building.")

    tovek_write_corrected_juce_source(juce::juce_audio_plugin_client
        "juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h"
        "${TOVEK_STANDALONE_STATE_ORIGINAL_TEXT}" "${TOVEK_STANDALONE_STATE_CORRECTED_TEXT}" "${hint}"
        corrected_holder)

    # Copies, so that their includes by relative path reach the corrected
    # header; the include each one is expected to hold is checked.
    tovek_write_corrected_juce_source(juce::juce_audio_plugin_client
        "juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp"
        "${TOVEK_STANDALONE_APP_INCLUDE}" "${TOVEK_STANDALONE_APP_INCLUDE}" "${hint}"
        copied_application)
    tovek_write_corrected_juce_source(juce::juce_audio_plugin_client
        "juce_audio_plugin_client/juce_audio_plugin_client_Standalone.cpp"
        "${TOVEK_STANDALONE_CLIENT_INCLUDE}" "${TOVEK_STANDALONE_CLIENT_INCLUDE}" "${hint}"
        copied_client)

    get_target_property(modules_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set_source_files_properties("${modules_dir}/juce_audio_plugin_client/juce_audio_plugin_client_Standalone.cpp"
        PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE "${copied_client}")

    # The copies' other includes name the framework's files relative to the
    # installed ones ("../utility/..."); they are found from there.
    target_include_directories(${target} PRIVATE "${modules_dir}/juce_audio_plugin_client/Standalone")
endfunction()
