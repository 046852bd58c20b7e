#!/usr/bin/env bash
# A second, independent load check of the VST3 bundle: Ardour's VST3 scanner
# loads it and must report the plug-in's classes, category and buses.
# Usage: ardour-scanner-check.sh <bundle.vst3>
set -uo pipefail

bundle=${1:?usage: ardour-scanner-check.sh <bundle.vst3>}
scanner=/usr/lib/ardour7/ardour-vst3-scanner

if [ ! -x "$scanner" ]; then
    echo "FAIL: Ardour's VST3 scanner ($scanner) is not installed; scripts/install-dependencies.sh installs it" >&2
    exit 1
fi
if [ ! -d "$bundle" ]; then
    echo "FAIL: no VST3 bundle at '$bundle'" >&2
    exit 1
fi

# The scanner writes a cache file under the user's cache folder; keep it private.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

output=$(HOME="$scratch" XDG_CACHE_HOME="$scratch/cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
         timeout 60 "$scanner" -v -f "$bundle" 2>&1)
status=$?

failures=0
expect() {
    local what=$1 pattern=$2
    if ! grep -qF -- "$pattern" <<<"$output"; then
        echo "FAIL: the scanner did not report $what (expected a line containing: $pattern)" >&2
        failures=$((failures + 1))
    fi
}

if [ $status -ne 0 ]; then
    echo "FAIL: the scanner exited with status $status" >&2
    failures=$((failures + 1))
fi

expect "two classes (audio module and edit controller)" "Class count: 2"
expect "the audio-module class" "Class: 0 'Zarvo Tovek' 'Audio Module Class'"
expect "the edit-controller class" "Component Controller Class"
expect "the plug-in as found" "Found Plugin: Zarvo Tovek"
expect "one main audio input bus" "media: kAudio dir: kInput type: kMain n_busses: 1"
expect "one main audio output bus" "media: kAudio dir: kOutput type: kMain n_busses: 1"
expect "no MIDI input" "media: kEvent dir: kInput type: kMain n_busses: 0"
expect "name, vendor and category Fx" 'name="Zarvo Tovek" vendor="Zarvo Tovek" category="Fx" version="0.1.0"'
expect "a stereo input and output and no MIDI" 'n_inputs="2" n_outputs="2" n_aux_inputs="0" n_aux_outputs="0" n_midi_inputs="0" n_midi_outputs="0"'

bus_counts=$(grep -c -- "- bus: 0 count: 2" <<<"$output")
if [ "$bus_counts" -ne 2 ]; then
    echo "FAIL: expected the input and the output bus with 2 channels each, the scanner listed $bus_counts such buses" >&2
    failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
    echo "--- scanner output ---" >&2
    echo "$output" >&2
    exit 1
fi
echo "Ardour's VST3 scanner loaded the bundle and reported its classes, category and buses."
