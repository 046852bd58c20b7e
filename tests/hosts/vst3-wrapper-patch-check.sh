#!/usr/bin/env bash
# The build's correction of JUCE's VST3 wrapper source, run against stand-in
# module folders: a wrapper with the expected statement gets the size bound in
# a copy in the build tree, which the target compiles in place of the file
# that includes the original; a wrapper without the statement, or an
# including file that compiles more than the wrapper, stops configuration
# with a message that names the file and the text.
# Usage: vst3-wrapper-patch-check.sh <repository root>
set -uo pipefail

root=${1:?usage: vst3-wrapper-patch-check.sh <repository root>}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

statement='size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);'

# A project with a stand-in juce_audio_plugin_client module: $2 is the
# wrapper's middle line, $3 the including file's include line.
configure_with() {
    local name=$1 wrapper_line=$2 include_line=$3
    local project="$scratch/$name"
    local client="$project/modules/juce_audio_plugin_client"
    mkdir -p "$client/VST3"
    printf '%s\r\n' "            {" "                $wrapper_line" "            }" > "$client/VST3/juce_VST3_Wrapper.cpp"
    printf '%s\r\n' "/* licence */" "$include_line" > "$client/juce_audio_plugin_client_VST3.cpp"
    echo "int wrapper_stand_in;" > "$project/other.cpp"
    cat > "$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(patch_check CXX)
add_library(stand_in_client INTERFACE)
set_target_properties(stand_in_client PROPERTIES INTERFACE_JUCE_MODULE_PATH "\${CMAKE_SOURCE_DIR}/modules")
add_library(juce::juce_audio_plugin_client ALIAS stand_in_client)
add_library(wrapper STATIC "\${CMAKE_SOURCE_DIR}/other.cpp" "\${CMAKE_SOURCE_DIR}/modules/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
include("$root/cmake/PatchVst3Wrapper.cmake")
tovek_patch_vst3_wrapper(wrapper)
get_target_property(sources wrapper SOURCES)
get_source_file_property(skipped "\${CMAKE_SOURCE_DIR}/modules/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" HEADER_FILE_ONLY)
file(WRITE "\${CMAKE_BINARY_DIR}/sources.txt" "\${sources}\nskipped=\${skipped}\n")
CMAKE
    cmake -S "$project" -B "$project/build" >"$project/configure.log" 2>&1
}

configure_with expected "$statement" '#include "VST3/juce_VST3_Wrapper.cpp"' \
    || fail "configuration failed for a wrapper with the expected statement: $(cat "$scratch/expected/configure.log")"
corrected="$scratch/expected/build/juce-corrected/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
[ -f "$corrected" ] || fail "no corrected wrapper in the build tree at $corrected"
grep -q $'\r$' "$corrected" || fail "the corrected wrapper lost the original's line endings"
text=$(tr -d '\r' < "$corrected")
grep -qF 'if (bytesInFront < sizeof (uint64) || privateDataSize > bytesInFront - sizeof (uint64))' <<<"$text" \
    || fail "the corrected wrapper has no bound on the private section's size: $text"
grep -qF 'pluginInstance->setStateInformation (data, sizeAsInt);' <<<"$text" \
    || fail "the corrected wrapper does not hand the whole block to the plug-in: $text"
[ "$(grep -cF "$statement" <<<"$text")" = 1 ] || fail "the corrected wrapper lost or repeated the original statement: $text"
[ "$(head -1 <<<"$text")" = "            {" ] && [ "$(tail -1 <<<"$text")" = "            }" ] \
    || fail "the corrected wrapper changed text around the statement: $text"
sources=$(cat "$scratch/expected/build/sources.txt")
grep -qF "$corrected" <<<"$sources" || fail "the target does not compile the corrected wrapper: $sources"
grep -qF "skipped=1" <<<"$sources" || grep -qF "skipped=TRUE" <<<"$sources" \
    || fail "the file that includes the original wrapper is still compiled: $sources"

# A JUCE whose wrapper lacks the statement: configuration must stop and say why.
if configure_with changed "size -= privateDataSize;" '#include "VST3/juce_VST3_Wrapper.cpp"'; then
    fail "configuration went on although the wrapper lacks the statement to correct"
fi
log=$(tr -s ' \n' ' ' < "$scratch/changed/configure.log")
grep -qF "juce_VST3_Wrapper.cpp" <<<"$log" || fail "the configuration error does not name the wrapper: $log"
grep -qF "$statement" <<<"$log" || fail "the configuration error does not name the statement: $log"

# A JUCE whose including file compiles more than the wrapper: replacing it would lose code.
if configure_with more "$statement" $'#include "VST3/juce_VST3_Wrapper.cpp"\r\n#include "VST3/juce_VST3_Extra.cpp"'; then
    fail "configuration went on although the including file compiles more than the wrapper"
fi
log=$(tr -s ' \n' ' ' < "$scratch/more/configure.log")
grep -qF "juce_audio_plugin_client_VST3.cpp" <<<"$log" || fail "the configuration error does not name the including file: $log"

echo "The VST3 wrapper correction applies to the expected statement and refuses a wrapper or an including file that differ."
