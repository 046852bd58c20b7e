# Writes a corrected copy of one installed JUCE source file into the build
# tree: the installed file with one exact piece of text replaced. The text must
# occur exactly once, or configuration stops and names the file and the text,
# since a different JUCE needs the fault looked at again. The installed
# framework stays untouched.
#
#   tovek_write_corrected_juce_source(<module target> <path inside the modules folder>
#       <original text> <corrected text> <what to check in a different JUCE> <out: corrected file>)

function(tovek_write_corrected_juce_source module_target relative_path original_text corrected_text check_hint out_file)
    get_target_property(modules_dir ${module_target} INTERFACE_JUCE_MODULE_PATH)
    set(installed "${modules_dir}/${relative_path}")

    if(NOT EXISTS "${installed}")
        message(FATAL_ERROR "The JUCE correction expects the file ${installed}, which does not exist.")
    endif()

    file(READ "${installed}" original)
    string(REPLACE "${original_text}" "" without_text "${original}")
    string(LENGTH "${original}" original_length)
    string(LENGTH "${without_text}" without_length)
    string(LENGTH "${original_text}" text_length)
    math(EXPR occurrences "(${original_length} - ${without_length}) / ${text_length}")

    if(NOT occurrences EQUAL 1)
        message(FATAL_ERROR
            "The JUCE correction expects the text '${original_text}' exactly once "
            "in ${installed} (found ${occurrences} times). This JUCE differs from 7.0.5: ${check_hint}")
    endif()

    string(REPLACE "${original_text}" "${corrected_text}" corrected "${original}")

    # file(READ) drops carriage returns; keep the installed line endings so that
    # the copy differs from the original by the corrected text only.
    file(READ "${installed}" first_bytes LIMIT 4096 HEX)
    if(first_bytes MATCHES "0d0a")
        string(REPLACE "\n" "\r\n" corrected "${corrected}")
    endif()

    set(corrected_file "${CMAKE_BINARY_DIR}/juce-corrected/${relative_path}")

    # Rewriting an unchanged file would rebuild its target on every configure.
    # The copy is compared byte for byte: file(READ) would drop its carriage
    # returns and never match.
    string(SHA256 wanted_hash "${corrected}")
    set(existing_hash "")
    if(EXISTS "${corrected_file}")
        file(SHA256 "${corrected_file}" existing_hash)
    endif()
    if(NOT existing_hash STREQUAL wanted_hash)
        file(WRITE "${corrected_file}" "${corrected}")
    endif()

    # A different installed JUCE must be looked at again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${installed}")

    set(${out_file} "${corrected_file}" PARENT_SCOPE)
endfunction()
