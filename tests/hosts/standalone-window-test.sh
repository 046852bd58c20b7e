#!/usr/bin/env bash
# The standalone program run for real in a window: it starts and shows the
# 1100 x 700 panel, keeps its window at the panel's size when something else
# resizes it, turns a knob finely with Shift held, quits when its window's
# close button is clicked, keeps its state in its settings file, and brings a
# setting changed with a mouse click back at the next start. Then, under a
# window manager (openbox), its window asks for a fixed size, is offered no
# Resize or Maximise, comes back from a maximise or a full screen to the
# panel's size and its place, and quits by Alt+F4 storing its state. Needs an X display with no other windows and no
# window manager (run it under tests/support/with-xvfb.sh). Screenshots stay
# in <artifact folder>.
# Usage: standalone-window-test.sh <standalone program> <settings reader> <artifact folder>
set -uo pipefail

program=${1:?usage: standalone-window-test.sh <program> <settings reader> <artifact folder>}
reader=${2:?settings reader missing}
artifacts=${3:?artifact folder missing}

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no X display; run this under tests/support/with-xvfb.sh"
[ -x "$program" ] || fail "no standalone program at '$program'"
for tool in xdotool import compare xprop openbox wmctrl; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-dependencies.sh installs it)"
done
convert=/usr/bin/convert
[ -x "$convert" ] || fail "ImageMagick's $convert is not installed"

mkdir -p "$artifacts"
rm -f "$artifacts"/standalone-*.png "$artifacts"/standalone-*.log

# A private home: the program keeps its settings under ~/.config.
home=$(mktemp -d)
app_pid=""
window_manager_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$window_manager_pid" ] && kill "$window_manager_pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
settings="$home/.config/Zarvo Tovek.settings"

panel_width=1100
panel_height=700
border=1                 # JUCE draws the window's frame, title bar and notice itself
title_bar_height=26
notification_height=30   # "Audio input is muted to avoid feedback loop"

# The brilliance switch's bounds in the editor.
switch_left=52 switch_top=399 switch_width=160 switch_height=40
switch_x=$((switch_left + switch_width / 2))
switch_y=$((switch_top + switch_height / 2))

# The channel 1 treble knob's centre in the editor.
treble_x=$((372 + 122 / 2)) treble_y=$((153 + 139 / 2))

window=""
panel_left=$border
panel_top=$((border + title_bar_height + notification_height))

# The colour (rrggbb) of window pixel (x, y) in a screenshot.
pixel_of() {
    local got
    got=$("$convert" "$1" -format "%[hex:u.p{$2,$3}]" info:) || return 1
    echo "${got:0:6}"
}

# True if two colours are within 12 per channel.
colours_close() {
    local i
    for i in 0 2 4; do
        local a=$((16#${1:$i:2})) b=$((16#${2:$i:2}))
        [ $(( a > b ? a - b : b - a )) -le 12 ] || return 1
    done
}

# Fails unless the pixel at window (x, y) is close to the colour.
expect_pixel() {
    local picture=$1 x=$2 y=$3 want=$4 what=$5
    local got
    got=$(pixel_of "$artifacts/standalone-$picture.png" "$x" "$y") || fail "could not read pixel ($x, $y) of $picture"
    colours_close "$got" "$want" || fail "$picture: $what at window pixel ($x, $y) is #$got, expected about #$want"
}

start_program() {
    local session=$1
    HOME="$home" "$program" >"$artifacts/standalone-$session.log" 2>&1 &
    app_pid=$!

    window=""
    for _ in $(seq 1 100); do
        window=$(xdotool search --onlyvisible --name '^Zarvo Tovek$' 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        kill -0 "$app_pid" 2>/dev/null || fail "$session: the program exited before showing its window (log: $artifacts/standalone-$session.log)"
        sleep 0.2
    done
    [ -n "$window" ] || fail "$session: no window titled 'Zarvo Tovek' appeared within 20 s"

    # The window may show before the editor is laid out and painted.
    local face=""
    for _ in $(seq 1 30); do
        sleep 0.5
        eval "$(xdotool getwindowgeometry --shell "$window")"
        import -window "$window" "$home/probe.png" 2>/dev/null || continue
        face=$(pixel_of "$home/probe.png" $((panel_left + 550)) $((panel_top + 24))) || continue
        colours_close "$face" f8f1e2 && break
    done
    sleep 0.5
    [ "$WIDTH" -eq $((2 * border + panel_width)) ] \
        || fail "$session: the window is $WIDTH pixels wide, not frame + the panel's $panel_width"
    [ "$HEIGHT" -eq $((2 * border + title_bar_height + notification_height + panel_height)) ] \
        || fail "$session: the window is $HEIGHT pixels high, not frame + title bar + muted-input notice + the panel's $panel_height"
}

screenshot() {
    local name=$1
    xdotool mousemove 0 0  # no hover highlight in the picture
    sleep 0.5
    import -window "$window" "$artifacts/standalone-$name.png" || fail "could not take the screenshot $name"
}

# Number of pixels that differ (beyond 4%) within the brilliance switch, less
# a margin that keeps its focus outline out.
switch_difference() {
    local area="$((switch_width - 16))x$((switch_height - 16))+$((panel_left + switch_left + 8))+$((panel_top + switch_top + 8))"
    "$convert" "$artifacts/standalone-$1.png" -crop "$area" +repage "$home/a.png" || fail "could not crop $1"
    "$convert" "$artifacts/standalone-$2.png" -crop "$area" +repage "$home/b.png" || fail "could not crop $2"
    compare -metric AE -fuzz 4% "$home/a.png" "$home/b.png" null: 2>&1 | cut -d' ' -f1
}

# Clicks the brilliance switch and fails unless it changes on screen from
# the screenshot named first; the new one is saved under the second name.
click_switch() {
    local before=$1 after=$2
    xdotool mousemove --window "$window" $((panel_left + switch_x)) $((panel_top + switch_y)) click 1
    for _ in $(seq 1 10); do
        screenshot "$after"
        [ "$(switch_difference "$before" "$after")" -gt 15 ] && break
    done
    [ "$(switch_difference "$before" "$after")" -gt 15 ] || fail "clicking the brilliance switch did not change it on screen ($before, $after)"
}

# Resizes the window from outside, as a window manager or a user's tool
# would, and fails unless it comes back to the panel's size.
expect_size_held() {
    local width=$1 height=$2
    local want_width=$((2 * border + panel_width))
    local want_height=$((2 * border + title_bar_height + notification_height + panel_height))
    xdotool windowsize "$window" "$width" "$height" || fail "xdotool could not resize the window"
    # With no window manager the X server resizes at once; the program
    # must then undo it.
    for _ in $(seq 1 25); do
        sleep 0.2
        eval "$(xdotool getwindowgeometry --shell "$window")"
        [ "$WIDTH" -eq "$want_width" ] && [ "$HEIGHT" -eq "$want_height" ] && break
    done
    [ "$WIDTH" -eq "$want_width" ] && [ "$HEIGHT" -eq "$want_height" ] \
        || fail "resized to ${width}x${height}, the window stayed ${WIDTH}x${HEIGHT} instead of returning to ${want_width}x${want_height}"
}

window_width=$((2 * border + panel_width))
window_height=$((2 * border + title_bar_height + notification_height + panel_height))

# True once the window is at the panel's size and place (X, Y) and in no
# maximised or full-screen state.
window_back_at() {
    local x=$1 y=$2
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -eq "$window_width" ] && [ "$HEIGHT" -eq "$window_height" ] && [ "$X" -eq "$x" ] && [ "$Y" -eq "$y" ] \
        && ! xprop -id "$window" _NET_WM_STATE | grep -Eq '_NET_WM_STATE_(MAXIMIZED|FULLSCREEN)'
}

# The window manager puts the window into a state (wmctrl's name for it); the
# window must come back to the panel's size and place, the panel drawn there.
expect_state_undone() {
    local state=$1 picture=$2
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local x=$X y=$Y
    wmctrl -i -r "$window" -b "add,$state" || fail "wmctrl could not ask for $state"
    for _ in $(seq 1 25); do
        sleep 0.2
        window_back_at "$x" "$y" && break
    done
    window_back_at "$x" "$y" || fail "after $state the window is ${WIDTH}x${HEIGHT} at ($X, $Y), state '$(xprop -id "$window" _NET_WM_STATE)', not ${window_width}x${window_height} at ($x, $y) in no such state"
    screenshot "$picture"
    expect_pixel "$picture" $((panel_left + 550)) $((panel_top + 24)) f8f1e2 "the top of the panel face"
    expect_pixel "$picture" $((panel_left + 1095)) $((panel_top + 695)) 242621 "the panel's dark surround"
}

# The size limits the window manager reads, and the actions it then offers.
expect_fixed_size_asked() {
    local when=$1
    local hints actions
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    grep -q "program specified minimum size: $window_width by $window_height" <<<"$hints" \
        && grep -q "program specified maximum size: $window_width by $window_height" <<<"$hints" \
        || fail "$when: the window does not ask for a fixed size of ${window_width}x${window_height}: $hints"
    actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
    grep -qw _NET_WM_ACTION_CLOSE <<<"$actions" || fail "$when: the window manager lists no actions for the window: $actions"
    for action in _NET_WM_ACTION_RESIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT; do
        ! grep -qw "$action" <<<"$actions" || fail "$when: the window manager offers $action: $actions"
    done
}

start_window_manager() {
    HOME="$home" openbox --sm-disable >"$artifacts/standalone-openbox.log" 2>&1 &
    window_manager_pid=$!
    for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        kill -0 "$window_manager_pid" 2>/dev/null || fail "openbox exited at start (log: $artifacts/standalone-openbox.log)"
        sleep 0.2
    done
    fail "openbox did not take over the display within 10 s"
}

# Waits for the program to end after it was asked to quit (by what), and
# fails unless it ended well and left its settings file.
expect_quit() {
    local session=$1 what=$2
    for _ in $(seq 1 50); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$app_pid" 2>/dev/null; then
        fail "$session: the program did not quit within 10 s of $what"
    fi
    wait "$app_pid"
    local status=$?
    app_pid=""
    [ $status -eq 0 ] || fail "$session: the program quit with status $status (log: $artifacts/standalone-$session.log)"
    [ -f "$settings" ] || fail "$session: no settings file at ~/.config/Zarvo Tovek.settings after quitting"
}

quit_by_close_button() {
    local session=$1
    # The close button sits at the right end of JUCE's title bar.
    xdotool mousemove --window "$window" $((WIDTH - 16)) 13 click 1
    expect_quit "$session" "its close button being clicked"
}

# Alt+F4 is the window manager's Close: it asks the window to close, as
# its own close button does.
quit_by_alt_f4() {
    local session=$1
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    expect_quit "$session" "Alt+F4"
}

stored() { "$reader" "$settings" || fail "could not read the settings file"; }

brilliance_in_settings() {
    stored | sed -n 's/^state=.*<PARAM id="brilliance" value="\([^"]*\)".*/\1/p'
}

treble_in_settings() {
    stored | sed -n 's/^state=.*<PARAM id="ch1Treble" value="\([^"]*\)".*/\1/p'
}

# From 5.0, with the real mouse and keyboard: 90 pixels right with Shift held
# (a tenth of that, 0.05 of the range), then a few one-pixel steps with Ctrl
# (velocity mode, too slow to move it, but the slider hides and later puts
# back the pointer), then 2 pixels plain (0.011): 0.561 in all.
drag_treble() {
    xdotool mousemove --window "$window" $((panel_left + treble_x)) $((panel_top + treble_y))
    sleep 0.3
    xdotool keydown shift mousedown 1
    for _ in $(seq 1 18); do xdotool mousemove_relative -- 5 0; sleep 0.03; done
    sleep 0.2
    xdotool keyup shift keydown ctrl
    for _ in 1 2 3 4; do xdotool mousemove_relative -- 1 0; sleep 0.05; done
    xdotool keyup ctrl
    sleep 0.3
    for _ in 1 2; do xdotool mousemove_relative -- 1 0; sleep 0.1; done
    xdotool mouseup 1
    sleep 0.3
}

# 1. First start, no settings yet: the panel shows, input starts muted.
start_program first-start
screenshot first-start
# Editor pixel (x, y) is window pixel (panel_left + x, panel_top + y).
expect_pixel first-start 4 $((border + title_bar_height + 3)) fafad2 "the muted-input notice"
expect_pixel first-start $((panel_left + 4)) $((panel_top + 4)) 242621 "the panel's dark surround"
expect_pixel first-start $((panel_left + 1095)) $((panel_top + 695)) 242621 "the panel's dark surround"
expect_pixel first-start $((panel_left + 550)) $((panel_top + 24)) f8f1e2 "the top of the panel face"
expect_pixel first-start $((panel_left + 550)) $((panel_top + 678)) eee5d0 "the bottom of the panel face"

# Resized from outside, larger and then smaller: the window returns to the
# panel's size, and the panel is drawn as before (a stretched editor would
# show its face where the dark surround belongs).
expect_size_held 1248 792
expect_size_held 900 600
screenshot resized
expect_pixel resized $((panel_left + 550)) $((panel_top + 678)) eee5d0 "the bottom of the panel face"
expect_pixel resized $((panel_left + 550)) $((panel_top + 695)) 242621 "the panel's dark surround below the face"
expect_pixel resized $((panel_left + 1095)) $((panel_top + 695)) 242621 "the panel's dark surround"
quit_by_close_button first-start

stored | grep -qx 'shouldMuteInput=1' || fail "audio input did not start muted (settings: $(stored | head -n1))"
default_value=$(brilliance_in_settings)
[ -n "$default_value" ] || fail "the settings file holds no processor state with a brilliance parameter: $(stored)"

# 2. Click the brilliance switch, quit: the change is stored.
start_program change
click_switch first-start after-click
drag_treble
quit_by_close_button change

treble=$(treble_in_settings)
awk -v v="$treble" 'BEGIN { exit !(v != "" && v > 0.556 && v < 0.566) }' \
    || fail "a fine Shift-drag of 90 pixels, a Ctrl stretch and 2 plain pixels left the treble at '$treble', not 0.561"

changed_value=$(brilliance_in_settings)
[ "$changed_value" != "$default_value" ] \
    || fail "the brilliance switch was clicked, but the stored value is still $default_value"

# 3. Start again: the switch is back as it was left.
start_program restart
screenshot restarted
[ "$(switch_difference after-click restarted)" -le 5 ] \
    || fail "after a restart the brilliance switch is not drawn as it was left (compare the screenshots in $artifacts)"
quit_by_close_button restart
[ "$(brilliance_in_settings)" = "$changed_value" ] || fail "the restarted program lost the stored brilliance value"

# 4. Under a window manager.
start_window_manager
start_program window-manager
expect_fixed_size_asked "at start"
expect_state_undone maximized_vert,maximized_horz wm-maximised
expect_state_undone fullscreen wm-full-screen
# The framework drops its own image of an idle window after about 3 s and
# writes the size hints anew, without limits, when it makes the next one.
sleep 4
xdotool mousemove --window "$window" $((panel_left + 865)) $((panel_top + 623))  # over LOAD IR...
sleep 1
expect_fixed_size_asked "after a repaint of the idle window"
quit_by_close_button window-manager

# 5. Under the window manager, Alt+F4 quits too, and stores the state: the
# switch clicked back is stored so.
start_program alt-f4
click_switch after-click clicked-back
quit_by_alt_f4 alt-f4
[ "$(brilliance_in_settings)" = "$default_value" ] \
    || fail "the switch was clicked back and the program quit by Alt+F4, but the stored brilliance is $(brilliance_in_settings), not $default_value"

echo "The standalone program showed its panel, held its window at the panel's size, quit on request (its close button, Alt+F4), kept its state (brilliance $default_value -> $changed_value -> $default_value) and kept its size under a window manager."
