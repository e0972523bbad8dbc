#!/usr/bin/env bash
# Runs the real program on a real X server (Xvfb), with no locale set, as on a fresh machine: the
# window maps with its title and size, names its desktop entry, looks right in a screenshot, and a
# polite close ends the process with exit code 0.
# Usage: smoke-x11.sh PROGRAM X11-CLOSE DESKTOP-ENTRY
set -euo pipefail
PROGRAM=$1
CLOSE=$2
DESKTOP=$3
. "$(dirname "$0")/x11-common.sh"

start_xvfb
start_app no-locale
pass "window $window mapped with its title, no locale set"

# Docks group the window with its launcher by its class.
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
wmclass=$(sed -n 's/^StartupWMClass=//p' "$DESKTOP")
[ -n "$class" ] && [ "$class" = "$wmclass" ] ||
    fail "window class '$class', desktop entry's StartupWMClass '$wmclass'"
pass "window class $class matches the desktop entry"

read -r width height < <(xwininfo -id "$window" | awk '/^  Width:/{w=$2} /^  Height:/{h=$2} END{print w, h}')
[ "$width" = 852 ] && [ "$height" = 541 ] || fail "client area is ${width}x${height}, not 852x541"
pass "client area 852x541"

sleep 0.5 # let the first frame settle
import -window "$window" "$work/window.png"
# The code column (left part of the demonstration tab): white, nothing marked in yellow yet.
code="$work/code.png"
convert "$work/window.png" -crop 370x400+60+40 +repage "$code"
yellow=$(convert "$code" -fill black +opaque "rgb(255,255,0)" -fill white -opaque "rgb(255,255,0)" -format '%[fx:mean]' info:)
white=$(convert "$code" -fill black +opaque white -fill white -opaque white -format '%[fx:mean]' info:)
awk -v y="$yellow" -v w="$white" 'BEGIN { exit !(y == 0 && w > 0.7) }' ||
    fail "code column: yellow share $yellow, white share $white"
pass "code column white ($white), no line marked"

# Each of the five buttons in the bottom bar shows something besides its face: glyph and caption.
for left in 2 83 158 251 332; do
    spread=$(convert "$work/window.png" -crop "70x34+$((left + 3))+$((541 - 40))" +repage -colorspace gray -format '%[fx:standard_deviation]' info:)
    awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "button at x=$left looks blank (spread $spread)"
done
pass "five buttons drawn"

"$CLOSE" "$window" || fail "could not send WM_DELETE_WINDOW"
expect_exit 5 "polite close"
echo "$passed passed, 0 failed"
