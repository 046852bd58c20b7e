#!/usr/bin/env bash
# Runs a command against a private, throw-away X server and returns the
# command's exit code:   with-xvfb.sh <command> [arguments...]
#
# Xvfb picks a free display number itself (-displayfd), so several of these
# can run side by side. A bare X server has no window manager, and JUCE only
# looks the window-manager atoms up, never creates them; a program that opens
# a window then dies of a BadAtom error. The atoms are therefore created once
# on the root window; -noreset keeps them when the last client leaves.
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

Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!

# Xvfb writes the display number once it accepts connections.
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "$0: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done

if [ ! -s "$work/display" ]; then
    echo "$0: Xvfb gave no display number within 10 s" >&2
    exit 1
fi

export DISPLAY=":$(head -n1 "$work/display" | tr -d '[:space:]')"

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
