#!/usr/bin/env bash
# The standalone program started on a damaged settings file, as a damaged disk
# leaves one, or on one nested, wide or long beyond anything it writes: for
# each case it must show its window and keep running, at its defaults, rather
# than die at every start until the file is deleted by hand. The saved state's
# encoded form carries its size in front of the encoded bytes; a size beyond
# an int or a negative one asked the framework for all memory, and deep
# nesting in the file, in a value of it or in the saved state overflowed the
# XML parser's stack. A file beyond the bounds is set aside unread, as
# "Zarvo Tovek.settings.unread", and the program writes a new one on quitting.
# Needs an X display (run it under tests/support/with-xvfb.sh).
# Usage: standalone-damaged-settings-test.sh <standalone program> <settings reader> <artifact folder>
set -uo pipefail

program=${1:?usage: standalone-damaged-settings-test.sh <program> <settings reader> <artifact folder>}
reader=${2:?settings reader missing}
artifacts=${3:?artifact folder missing}

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no X display; run this under tests/support/with-xvfb.sh"
[ -x "$program" ] || fail "no standalone program at '$program'"
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/install-dependencies.sh installs it)"
mkdir -p "$artifacts"

home=""
app_pid=""
cases=$(mktemp -d)
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$home" ] && rm -rf "$home"
    rm -rf "$cases"
}
trap cleanup EXIT

settings_with_values() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n%s\n</PROPERTIES>\n' "$1"
}
settings_with_state() {
    settings_with_values "  <VALUE name=\"filterState\" val=\"$1\"/>"
}
repeat() { local i; for ((i = 0; i < $2; ++i)); do printf '%s' "$1"; done; }

window=""
# Starts the program on the settings file given (none if empty) in a new
# home; fails unless it shows its window and is still running a second later.
start_on() {
    local name=$1 file=$2
    home=$(mktemp -d)
    mkdir -p "$home/.config"
    [ -n "$file" ] && cp "$file" "$home/.config/Zarvo Tovek.settings"
    local log="$artifacts/standalone-damaged-$name.log"

    HOME="$home" "$program" >"$log" 2>&1 &
    app_pid=$!
    window=""
    for _ in $(seq 1 100); do
        kill -0 "$app_pid" 2>/dev/null || fail "$name: the program exited at start ($(tail -n 2 "$log" | tr '\n' ' '))"
        window=$(xdotool search --onlyvisible --name '^Zarvo Tovek$' 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "$name: no window titled 'Zarvo Tovek' appeared within 20 s"
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || fail "$name: the program exited after showing its window"
}

end_home() {
    rm -rf "$home"
    home=""
}

expect_start() {
    start_on "$1" "$2"
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
    end_home
}

# Quits through the window's close button, which stores the settings.
quit() {
    local name=$1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH - 16)) 13 click 1
    for _ in $(seq 1 50); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$app_pid" 2>/dev/null && fail "$name: the program did not quit within 10 s of its close button being clicked"
    wait "$app_pid"
    local status=$?
    app_pid=""
    [ $status -eq 0 ] || fail "$name: the program quit with status $status"
}

stored_state() {
    "$reader" "$home/.config/Zarvo Tovek.settings" | sed -n 's/^state=//p'
}

# The state a first start stores: every parameter at its default.
start_on first-start ""
quit first-start
default_state=$(stored_state)
[ -n "$default_state" ] && [ "$default_state" != absent ] || fail "a first start stored no state"
end_home

# Starts on the file, quits, and expects the default state stored; a file
# beyond the bounds must then lie beside the new one, unchanged.
expect_defaults() {
    local name=$1 file=$2 set_aside=$3
    start_on "$name" "$file"
    quit "$name"
    [ "$(stored_state)" = "$default_state" ] || fail "$name: the program did not start at its defaults (stored: $(stored_state | head -c 300))"
    if [ "$set_aside" = set-aside ]; then
        cmp -s "$file" "$home/.config/Zarvo Tovek.settings.unread" || fail "$name: the file was not set aside unchanged"
    fi
    end_home
}

settings_with_state "4000000000.AAAAAAAAAAAA" > "$cases/size-beyond-an-int"
settings_with_state "-5.AAAAAAAAAAAA" > "$cases/negative-size"
settings_with_state "2000000000.AAAAAAAAAAAA" > "$cases/size-beyond-the-characters"
head -c 4096 /dev/urandom > "$cases/random-bytes"
for name in size-beyond-an-int negative-size size-beyond-the-characters random-bytes; do
    expect_start "$name" "$cases/$name"
done

deep=$(repeat '<a>' 40000; repeat '</a>' 40000)
printf '<ZarvoTovek><PARAM id="ch1Volume" value="0.1"/>%s</ZarvoTovek>' "$deep" > "$cases/deep-state.xml"
settings_with_state "$("$reader" --encode-state "$cases/deep-state.xml")" > "$cases/deep-state"
settings_with_values "  <VALUE name=\"audioSetup\">$deep</VALUE>" > "$cases/deeply-nested-file"
settings_with_values "  <VALUE name=\"audioSetup\" val=\"$(repeat '&lt;a&gt;' 40000)\"/>" > "$cases/deep-xml-in-a-value"
settings_with_values "  <VALUE name=\"lastStateFile\" val=\"$(head -c 5000000 /dev/zero | tr '\0' x)\"/>" > "$cases/five-megabytes"

expect_defaults deep-state "$cases/deep-state" kept
for name in deeply-nested-file deep-xml-in-a-value five-megabytes random-bytes; do
    expect_defaults "$name" "$cases/$name" set-aside
done

echo "The standalone program started at its defaults on each damaged settings file."
