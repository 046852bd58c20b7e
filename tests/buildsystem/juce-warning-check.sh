#!/usr/bin/env bash
# The build shows the project's own warnings and none from JUCE. With the
# build's own commands, a JUCE module source and a project source that takes
# in the JUCE modules compile with no warning from a file in JUCE's folder,
# and a fixture compiled as a project source still gets its warnings,
# including the one that JUCE's sources leave out.
# Usage: juce-warning-check.sh <ninja> <build folder> <JUCE modules folder> <fixture source>
set -uo pipefail

ninja=${1:?usage: juce-warning-check.sh <ninja> <build folder> <JUCE modules folder> <fixture source>}
build_dir=${2:?} modules_dir=${3:?} fixture=${4:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

objects=$("$ninja" -C "$build_dir" -t targets all) || fail "ninja cannot list the build's targets"
object_of() {
    local found
    found=$(grep -oE "^[^:]*/ZarvoTovek\.dir/$1\.o" <<<"$objects" | head -n 1)
    [ -n "$found" ] || fail "the build has no object for $1"
    echo "$found"
}

# Runs the build's command for <object> into the scratch folder as <name>,
# compiling <source> in place of the object's own source when one is given.
compile_as() {
    local object=$1 name=$2 source=${3:-} command
    if ! command=$("$ninja" -C "$build_dir" -t commands -s "$object"); then
        echo "ninja gives no command for $object" >"$scratch/$name.log"
        echo 1 >"$scratch/$name.status"
        return
    fi
    command=${command//"$object"/"$scratch/$name.o"}
    if [ -n "$source" ]; then
        command="${command% -c *} -c $source"
    fi
    (cd "$build_dir" && sh -c "$command") >"$scratch/$name.log" 2>&1
    echo $? >"$scratch/$name.status"
}

module_object=$(object_of ".*/juce_data_structures/juce_data_structures\.cpp") || exit 1
project_object=$(object_of ".*/editor/TovekEditor\.cpp") || exit 1

compile_as "$module_object" module &
compile_as "$project_object" project &
compile_as "$project_object" fixture "$fixture" &
wait

for name in module project fixture; do
    [ "$(cat "$scratch/$name.status")" = 0 ] || fail "the $name source did not compile: $(cat "$scratch/$name.log")"
done

for name in module project; do
    juce_warnings=$(grep -E "^$modules_dir/[^:]*:[0-9]+:[0-9]+: warning:" "$scratch/$name.log")
    [ -z "$juce_warnings" ] \
        || fail "compiling the $name source printed $(wc -l <<<"$juce_warnings") warnings from JUCE's files, such as:
$(head -n 3 <<<"$juce_warnings")"
done

for warning in '[-Wunused-parameter]' '[-Wdangling-pointer=]'; do
    grep -F -- "$warning" "$scratch/fixture.log" | grep -q "warning:" \
        || fail "a project source no longer gets $warning: $(cat "$scratch/fixture.log")"
done

echo "JUCE's files print no warning; the project's own sources keep theirs."
