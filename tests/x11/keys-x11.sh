#!/usr/bin/env bash
# A presenter remote's "next" then "previous", pressed quickly, on a real X server with a window
# manager: each key acts on what the key before it left, 0, 30 or 80 ms after it. From line 6 the
# lesson goes forward and back to line 6, without asking for N again; from line 14 the program ends.
# Usage: keys-x11.sh PROGRAM
set -euo pipefail
PROGRAM=$1
CLOSE=""
. "$(dirname "$0")/x11-common.sh"
start_xvfb
start_window_manager
trap 'kill "$app" "$wm" 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT
prompt_title="Ввод целого числа"

# The top of the marked (yellow) line in a column of the code listing, in the window's pixels;
# -1 when no line is marked.
marked_top() {
    local x y
    read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x + 200, y }')
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "1x541+$x+$y" +repage -depth 8 txt:- |
        awk -F'[,:]' -v found=-1 'NR > 1 && found < 0 && /#FFFF00/ { found = $2 } END { print found }'
}
prompt_open() { visible_window "$prompt_title" >/dev/null; }
# Answers the prompt with 5, and gives the keys back to the window.
answer() {
    local prompt
    prompt=$(find_window "$prompt_title" 10) || fail "$1: the prompt did not open"
    xdotool windowactivate --sync "$prompt"
    xdotool key --delay 50 ctrl+a 5 Return
    for _ in $(seq 200); do prompt_open || break; sleep 0.05; done
    prompt_open && fail "$1: the prompt did not close"
    xdotool windowactivate --sync "$window"
}
# Waits up to 10 s for the marked line to be at $1 with no prompt open, then checks that it stays
# so: a key acting late would show by then.
expect_settled() {
    local top=""
    for _ in $(seq 100); do
        top=$(marked_top)
        [ "$top" = "$1" ] && ! prompt_open && break
        sleep 0.1
    done
    sleep 0.5
    top=$(marked_top)
    prompt_open && fail "$2: the prompt opened"
    [ "$top" = "$1" ] || fail "$2: the marked line's top at $top, not $1"
}

start_app
xdotool windowactivate --sync "$window"
press F7 # line 5
for _ in $(seq 100); do [ "$(marked_top)" -ge 0 ] && break; sleep 0.1; done
line5=$(marked_top)
[ "$line5" -ge 0 ] || fail "no marked line after F7"
press F8 # line 6: the prompt
answer "line 6"
for _ in $(seq 100); do [ "$(marked_top)" -gt "$line5" ] && break; sleep 0.1; done
line6=$(marked_top)
[ "$line6" -gt "$line5" ] || fail "line 6 not marked below line 5 ($line6, $line5)"
line14=$((line6 + 8 * (line6 - line5)))
for interval in 0 30 80; do
    for keys in "Next Prior" "F8 shift+F8"; do
        # shellcheck disable=SC2086 # two key names
        xdotool key --delay "$interval" $keys
        expect_settled "$line6" "${keys/ /, } at line 6, $interval ms apart"
        pass "${keys/ /, } at line 6, $interval ms apart: line 6 again, no prompt"
    done
done

for interval in 0 30 80; do
    for keys in "Next Prior" "F8 shift+F8"; do
        press ctrl+F2 F7 F8 # a new run, whatever the last left
        answer "a new run"
        press F8 F8 F8 F8 F8 F8 F8 # lines 7, 8, 10, 11, 12, 8 and 14: 5 has one digit
        expect_settled "$line14" "line 14"
        # shellcheck disable=SC2086
        xdotool key --delay "$interval" $keys
        expect_settled -1 "${keys/ /, } at line 14, $interval ms apart"
        pass "${keys/ /, } at line 14, $interval ms apart: the program ended"
    done
done

echo "$passed passed, 0 failed"
