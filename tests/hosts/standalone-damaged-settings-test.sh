#!/usr/bin/env bash
# The standalone program started on a damaged settings file, as a damaged disk
# leaves one: for each case it must show its window and keep running, at its
# defaults, rather than die at every start until the file is deleted by hand.
# The saved state's encoded form carries its size in front of the encoded
# bytes; a size beyond an int or a negative one asked the framework for all
# memory. Needs an X display (run it under tests/support/with-xvfb.sh).
# Usage: standalone-damaged-settings-test.sh <standalone program> <artifact folder>
set -uo pipefail

program=${1:?usage: standalone-damaged-settings-test.sh <program> <artifact folder>}
artifacts=${2:?artifact folder missing}

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no X display; run this under tests/support/with-xvfb.sh"
[ -x "$program" ] || fail "no standalone program at '$program'"
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/install-dependencies.sh installs it)"
mkdir -p "$artifacts"

home=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$home" ] && rm -rf "$home"
}
trap cleanup EXIT

settings_with_state() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' "$1"
}

# Starts the program on the settings file given; fails unless it shows its
# window and is still running a second later.
expect_start() {
    local name=$1 file=$2
    home=$(mktemp -d)
    mkdir -p "$home/.config"
    cp "$file" "$home/.config/Zarvo Tovek.settings"
    local log="$artifacts/standalone-damaged-$name.log"

    HOME="$home" "$program" >"$log" 2>&1 &
    app_pid=$!
    local window=""
    for _ in $(seq 1 100); do
        kill -0 "$app_pid" 2>/dev/null || fail "$name: the program exited at start ($(tail -n 2 "$log" | tr '\n' ' '))"
        window=$(xdotool search --onlyvisible --name '^Zarvo Tovek$' 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "$name: no window titled 'Zarvo Tovek' appeared within 20 s"
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || fail "$name: the program exited after showing its window"

    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
    rm -rf "$home"
    home=""
}

cases=$(mktemp -d)
settings_with_state "4000000000.AAAAAAAAAAAA" > "$cases/size-beyond-an-int"
settings_with_state "-5.AAAAAAAAAAAA" > "$cases/negative-size"
settings_with_state "2000000000.AAAAAAAAAAAA" > "$cases/size-beyond-the-characters"
head -c 4096 /dev/urandom > "$cases/random-bytes"
for name in size-beyond-an-int negative-size size-beyond-the-characters random-bytes; do
    expect_start "$name" "$cases/$name"
done
rm -rf "$cases"

echo "The standalone program started at its defaults on each damaged settings file."
