#!/usr/bin/env bash
# Runs a command against a private, throw-away X server and returns the
# command's exit code:   with-xvfb.sh <command> [arguments...]
#
# Several of these can run side by side, each on a display of its own. A bare
# X server has no window manager, and JUCE only looks the window-manager atoms
# up, never creates them; a program that opens a window then dies of a BadAtom
# error. The atoms are therefore created once on the root window; -noreset
# keeps them when the last client leaves.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 <command> [arguments...]" >&2
    exit 2
fi

work=$(mktemp -d)
xvfb_pid=""

stop_server() {
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# A program that finds DISPLAY unset falls back to :0 (JUCE does), so a
# private server there would capture the headless tests that run beside it
# and take them down when it stops. The server therefore takes a number from
# 99 up; when two of these race for one number, the loser moves on.
start_server() {
    local n
    for n in $(seq 99 199); do
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
            continue
        fi
        Xvfb ":$n" -noreset -screen 0 1280x800x24 -nolisten tcp 2>"$work/xvfb.log" &
        xvfb_pid=$!
        for _ in $(seq 1 100); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            if xdpyinfo -display ":$n" >/dev/null 2>&1 && kill -0 "$xvfb_pid" 2>/dev/null; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
    done
    return 1
}

if ! start_server; then
    echo "$0: could not start Xvfb on any display from :99 to :199:" >&2
    cat "$work/xvfb.log" >&2 2>/dev/null
    exit 1
fi

# WM_STATE too: JUCE reads it, unchecked, to ask whether a window is minimised.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    if ! xprop -root -f "$atom" 32c -set "$atom" 0; then
        echo "$0: could not create the atom $atom on $DISPLAY" >&2
        exit 1
    fi
done

"$@"
status=$?
exit $status
