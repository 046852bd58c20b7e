# JUCE 7.0.5's standalone program reads its settings file at start with the
# XML parser, unchecked, and its saved state from that file with
# MemoryBlock::fromBase64Encoding, which allocates the size written in front of
# the encoded bytes before it decodes them
# (StandalonePluginHolder::reloadPluginState). A damaged file whose size field
# is beyond an int, or negative, asks for all memory, and one nested deeply
# enough overflows the parser's stack: the program dies at every start until
# the file is deleted by hand. The corrected copy asks the checks of
# processor/StandaloneSettings.h first: a file beyond what the program could
# have written is not read (the program starts at its defaults), nor is a
# saved state whose size the characters after it cannot hold.
#
# The holder lives in a header that juce_StandaloneFilterApp.cpp includes from
# its own folder, and that file is included by a relative path from
# juce_audio_plugin_client_Standalone.cpp, so no include path reaches it. The
# header and the two files that include it are corrected in copies in the
# build tree, side by side; the standalone target compiles the copy of the
# outer file in place of the installed one. The installed file compiles to
# nothing in the other wrappers' targets (it is guarded by
# JucePlugin_Build_Standalone), so leaving it out changes nothing there.

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedJuceSource.cmake)

set(TOVEK_STANDALONE_STATE_ORIGINAL_TEXT [=[if (data.fromBase64Encoding (settings->getValue ("filterState")) && data.getSize() > 0)]=])
set(TOVEK_STANDALONE_STATE_CORRECTED_TEXT [=[if (::tovek::decodeSavedState (settings->getValue ("filterState"), data))]=])

# The settings file is read when the application first asks for the user's
# settings; that is where a file beyond what the program could have written
# is passed over.
set(TOVEK_STANDALONE_SETTINGS_ORIGINAL_TEXT [=[appProperties.getUserSettings(),]=])
set(TOVEK_STANDALONE_SETTINGS_CORRECTED_TEXT [=[::tovek::userSettingsWithinBounds (appProperties),]=])

set(TOVEK_STANDALONE_CLIENT_INCLUDE [=[#include "Standalone/juce_StandaloneFilterApp.cpp"]=])
set(TOVEK_STANDALONE_CLIENT_CORRECTED_INCLUDE [=[#include <StandaloneSettings.h>
#include "Standalone/juce_StandaloneFilterApp.cpp"]=])

# Compiles the corrected standalone application into the given standalone
# wrapper target. Call it in the folder that creates the target: the installed
# source is left out there.
function(tovek_patch_standalone_state target)
    set(hint "check whether the standalone application still reads its settings file and decodes the saved state unchecked, and what includes what, before building.")

    tovek_write_corrected_juce_source(juce::juce_audio_plugin_client
        "juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h"
        "${TOVEK_STANDALONE_STATE_ORIGINAL_TEXT}" "${TOVEK_STANDALONE_STATE_CORRECTED_TEXT}" "${hint}"
        corrected_holder)

    # The application reads the settings file through our check; the outer
    # file declares that check. Both are copied beside the corrected header,
    # so that their includes by relative path reach it.
    tovek_write_corrected_juce_source(juce::juce_audio_plugin_client
        "juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp"
        "${TOVEK_STANDALONE_SETTINGS_ORIGINAL_TEXT}" "${TOVEK_STANDALONE_SETTINGS_CORRECTED_TEXT}" "${hint}"
        corrected_application)
    tovek_write_corrected_juce_source(juce::juce_audio_plugin_client
        "juce_audio_plugin_client/juce_audio_plugin_client_Standalone.cpp"
        "${TOVEK_STANDALONE_CLIENT_INCLUDE}" "${TOVEK_STANDALONE_CLIENT_CORRECTED_INCLUDE}" "${hint}"
        copied_client)

    get_target_property(modules_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set_source_files_properties("${modules_dir}/juce_audio_plugin_client/juce_audio_plugin_client_Standalone.cpp"
        PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE "${copied_client}")

    # The copies' other includes name the framework's files relative to the
    # installed ones ("../utility/..."); they are found from there.
    target_include_directories(${target} PRIVATE "${modules_dir}/juce_audio_plugin_client/Standalone")
endfunction()
