#!/usr/bin/env bash
# The build's correction of JUCE's juce_VST3Common.h, run against stand-in
# module folders: a header with the expected line gets the one-token fix in
# the build tree, written again only when its content changes, and one without
# it stops configuration with a message that names the file and the line.
# Usage: vst3-common-patch-check.sh <repository root>
set -uo pipefail

root=${1:?usage: vst3-common-patch-check.sh <repository root>}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A project with a stand-in juce_audio_processors module whose header holds $1.
configure_with_header() {
    local name=$1 content=$2
    local project="$scratch/$name"
    mkdir -p "$project/modules/juce_audio_processors/format_types"
    printf '%s\r\n' "    {" "$content" "    }" > "$project/modules/juce_audio_processors/format_types/juce_VST3Common.h"
    echo "int wrapper_stand_in;" > "$project/wrapper.c"
    cat > "$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(patch_check C)
add_library(stand_in_processors INTERFACE)
set_target_properties(stand_in_processors PROPERTIES INTERFACE_JUCE_MODULE_PATH "\${CMAKE_SOURCE_DIR}/modules")
add_library(juce::juce_audio_processors ALIAS stand_in_processors)
add_library(wrapper STATIC "\${CMAKE_SOURCE_DIR}/wrapper.c")
include("$root/cmake/PatchVst3Common.cmake")
tovek_patch_vst3_common(wrapper)
CMAKE
    cmake -S "$project" -B "$project/build" >"$project/configure.log" 2>&1
}

# The expected line: corrected, and nothing else changed (line endings kept).
configure_with_header expected "            const auto mapping = map[busIndex];" \
    || fail "configuration failed for a header with the expected line: $(cat "$scratch/expected/configure.log")"
corrected="$scratch/expected/build/juce-corrected/juce_audio_processors/format_types/juce_VST3Common.h"
[ -f "$corrected" ] || fail "no corrected header in the build tree at $corrected"
printf '%s\r\n' "    {" "            const auto& mapping = map[busIndex];" "    }" > "$scratch/want.h"
cmp -s "$corrected" "$scratch/want.h" || fail "the corrected header is not the original with 'const auto&': $(cat -A "$corrected")"

# A second configure with the same header leaves the copy alone, so nothing
# that includes it is compiled again; a changed header is corrected again.
header="$scratch/expected/modules/juce_audio_processors/format_types/juce_VST3Common.h"
reconfigure() {
    cmake -S "$scratch/expected" -B "$scratch/expected/build" >"$scratch/expected/reconfigure.log" 2>&1 \
        || fail "configuring again failed: $(cat "$scratch/expected/reconfigure.log")"
}
touch -d '2000-01-01 00:00:00' "$corrected"
reconfigure
[ "$(stat -c %Y "$corrected")" = "$(date -d '2000-01-01 00:00:00' +%s)" ] \
    || fail "configuring again with an unchanged header rewrote the corrected copy"
printf '%s\r\n' "    {" "            const auto mapping = map[busIndex];" "            ++busIndex;" "    }" > "$header"
reconfigure
printf '%s\r\n' "    {" "            const auto& mapping = map[busIndex];" "            ++busIndex;" "    }" > "$scratch/want.h"
cmp -s "$corrected" "$scratch/want.h" || fail "configuring after the header changed left the old copy: $(cat -A "$corrected")"

# A JUCE whose header lacks the line: configuration must stop and say why.
if configure_with_header changed "            const auto& mapping = map[busIndex];"; then
    fail "configuration went on although the header lacks the line to correct"
fi
log=$(tr -s ' \n' ' ' < "$scratch/changed/configure.log")
grep -qF "juce_VST3Common.h" <<<"$log" || fail "the configuration error does not name the header: $log"
grep -qF "const auto mapping = map[busIndex];" <<<"$log" || fail "the configuration error does not name the expected line: $log"

echo "The juce_VST3Common.h correction applies to the expected line, leaves an unchanged copy alone and refuses a header without it."
