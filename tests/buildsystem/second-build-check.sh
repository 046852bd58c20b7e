#!/usr/bin/env bash
# A second build of an unchanged tree compiles nothing: the finished build
# leaves no step out of date, and configuring again, as every build script
# does before it builds, changes nothing a step depends on (the corrected JUCE
# sources above all). Ninja's dry run shows what a build would do without
# doing it, so the tree the other tests run from stays as it is.
# The scripts configure with fixed options that the tree's cache already
# holds, so configuring from the cache is their second configure.
# Usage: second-build-check.sh <cmake> <ninja> <source folder> <build folder>
set -uo pipefail

cmake=${1:?usage: second-build-check.sh <cmake> <ninja> <source folder> <build folder>}
ninja=${2:?} source_dir=${3:?} build_dir=${4:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A dry run of build.ninja stops at CMake's check of JUCE's globbed module
# folders, which looks out of date whenever nothing is run. A copy under
# another name has no step that remakes it, so the dry run goes on to every
# target.
dry_run() {
    cp "$build_dir/build.ninja" "$scratch/copy.ninja" || fail "cannot read $build_dir/build.ninja"
    "$ninja" -C "$build_dir" -f "$scratch/copy.ninja" -n 2>&1
}

before=$(dry_run) || fail "the dry run failed: $before"
grep -qx "ninja: no work to do." <<<"$before" \
    || fail "the finished build left steps to do (build everything first, scripts/build.sh):
$before"

"$cmake" -S "$source_dir" -B "$build_dir" >"$scratch/configure.log" 2>&1 \
    || fail "configuring again failed: $(cat "$scratch/configure.log")"

after=$(dry_run) || fail "the dry run after configuring again failed: $after"
grep -qx "ninja: no work to do." <<<"$after" \
    || fail "configuring an unchanged tree again made these steps out of date:
$after"

echo "A second configure and build of the unchanged tree have nothing to do."
