#!/usr/bin/env bash
# Runs the real program on a real X server (Xvfb): the window maps with its title and size, looks
# right in a screenshot, and a polite close ends the process with exit code 0.
# Usage: smoke-x11.sh PROGRAM X11-CLOSE
set -euo pipefail
program=$1
close=$2
work=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
title="Циклы с условием. Сумма цифр числа."

fail() { echo "FAIL: $*"; [ -s "$work/app.log" ] && sed -n 1,80p "$work/app.log"; exit 1; }

QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app=$!

window=""
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || fail "no window titled '$title' was mapped"
echo "PASS: window $window mapped with its title"

read -r width height < <(xwininfo -id "$window" | awk '/^  Width:/{w=$2} /^  Height:/{h=$2} END{print w, h}')
[ "$width" = 852 ] && [ "$height" = 541 ] || fail "client area is ${width}x${height}, not 852x541"
echo "PASS: client area 852x541"

sleep 0.5 # let the first frame settle
import -window "$window" "$work/window.png"
# The code column (left part of the demonstration tab): white, nothing marked in yellow yet.
code="$work/code.png"
convert "$work/window.png" -crop 370x400+60+40 +repage "$code"
yellow=$(convert "$code" -fill black +opaque "rgb(255,255,0)" -fill white -opaque "rgb(255,255,0)" -format '%[fx:mean]' info:)
white=$(convert "$code" -fill black +opaque white -fill white -opaque white -format '%[fx:mean]' info:)
awk -v y="$yellow" -v w="$white" 'BEGIN { exit !(y == 0 && w > 0.7) }' ||
    fail "code column: yellow share $yellow, white share $white"
echo "PASS: code column white ($white), no line marked"

# Each of the five buttons in the bottom bar shows something besides its face: glyph and caption.
for left in 2 83 158 251 332; do
    spread=$(convert "$work/window.png" -crop "70x34+$((left + 3))+$((541 - 40))" +repage -colorspace gray -format '%[fx:standard_deviation]' info:)
    awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "button at x=$left looks blank (spread $spread)"
done
echo "PASS: five buttons drawn"

"$close" "$window" || fail "could not send WM_DELETE_WINDOW"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app" 2>/dev/null; then fail "still running 5 s after the close request"; fi
set +e; wait "$app"; code=$?; set -e
app=""
[ "$code" = 0 ] || fail "exit code $code after a polite close"
echo "PASS: closed politely, exit code 0"
echo "4 passed, 0 failed"
