#!/usr/bin/env bash
# The teacher's projector: on a real X server of 1920 x 1080 with a window manager, keys only.
# Ctrl+Plus zooms the whole window in steps, F11 fills the screen and returns, the zoom comes back
# after a restart, Ctrl+0 gives the design's size, and text stays crisp when enlarged.
# Usage: zoom-x11.sh PROGRAM
set -euo pipefail
PROGRAM=$1
CLOSE=""
. "$(dirname "$0")/x11-common.sh"
XVFB_SCREEN=1920x1080x24 start_xvfb
start_window_manager
trap 'kill "$app" "$wm" 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT

# The height of the marked (yellow) line, read from a column of pixels in the code listing.
marked_height() {
    import -window root "$work/screen.png"
    local x
    x=$(xwininfo -id "$window" | awk -v s="$1" '/Absolute upper-left X/ { print $4 + int(200 * s) }')
    convert "$work/screen.png" -crop "1x1080+$x+0" +repage -fill black +opaque "rgb(255,255,0)" \
        -fill white -opaque "rgb(255,255,0)" -format '%[fx:mean*h]' info: | awk '{ print int($1 + 0.5) }'
}
keys() { xdotool key --delay 150 "$@"; sleep 0.3; }
# The share of soft (grey) pixels in the text of a part of an image: dark ink below 60, grey
# between, the white or yellow ground above 195.
mid_share() {
    convert "$1" -crop "$2" +repage -colorspace gray -depth 8 txt:- |
        awk -F'[,:() ]+' 'NR > 1 { if ($3 < 60) dark++; else if ($3 <= 195) mid++ }
            END { printf "%.3f", mid / (dark + mid) }'
}

start_app
xdotool windowactivate --sync "$window"
keys F7 # line 5 marked
base=$(marked_height 1)
[ "$base" -ge 20 ] || fail "no marked line at 100 % (height $base)"
left_top=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print "+" x + 60 "+" y + 110 }')
share_base=$(mid_share "$work/screen.png" "300x240$left_top")
keys ctrl+plus ctrl+plus
expect_client 1278x812 "Ctrl+Plus twice"
zoomed=$(marked_height 1.5)
awk -v a="$base" -v b="$zoomed" 'BEGIN { exit !(b >= 1.4 * a && b <= 1.6 * a) }' ||
    fail "marked line $zoomed px high at 150 %, $base px at 100 %"
pass "Ctrl+Plus twice: 1278x812, the marked line $zoomed px high (from $base)"

keys F11
expect_client 1920x1080 "F11"
full=$(marked_height 3) # the lesson starts about 110 px in from the screen's left edge
awk -v a="$base" -v b="$full" 'BEGIN { exit !(b >= 1.8 * a && b <= 2.2 * a) }' ||
    fail "marked line $full px high in full screen, $base px at 100 %"
pass "F11: full screen 1920x1080, the marked line $full px high"

# Crisp at about 200 %: text drawn at the new size has its soft edge pixels along the outline only,
# so their share of the ink halves when the size doubles; a picture scaled up keeps the share.
import -window root "$work/full.png"
share_full=$(mid_share "$work/full.png" 600x480+250+220)
awk -v a="$share_base" -v b="$share_full" 'BEGIN { exit !(b <= 0.75 * a) }' ||
    fail "soft edge pixels $share_full of the text in full screen, $share_base at 100 %: blurred"
pass "crisp text at about 200 % (soft edges $share_full of the ink, $share_base at 100 %)"

# The zoom keys have nothing to do in full screen: it stays, at the same size.
keys ctrl+0 ctrl+minus
expect_client 1920x1080 "Ctrl+0 and Ctrl+Minus in full screen"
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN ||
    fail "Ctrl+0 and Ctrl+Minus left full screen: $(xprop -id "$window" _NET_WM_STATE)"
[ "$(marked_height 3)" = "$full" ] || fail "Ctrl+0 and Ctrl+Minus in full screen: the marked line $(marked_height 3) px high, not $full"
pass "Ctrl+0 and Ctrl+Minus in full screen: still full screen, the same size"

keys F11
expect_client 1278x812 "F11 again"
pass "F11 again: back to 150 %"

kill -TERM "$app"
expect_exit 5 "quit at 150 %"
start_app
expect_client 1278x812 "after a restart"
pass "after a restart: 150 % again"

xdotool windowactivate --sync "$window"
keys ctrl+0
expect_client 852x541 "Ctrl+0"
pass "Ctrl+0: 852x541"

# A 1280 x 720 screen with a panel along its bottom (a margin of openbox's, which its work area
# leaves out): 125 % (1065 x 676) fits the screen, but not the 690 pixels above the panel with the
# window's frame. Ctrl+Plus keeps the window, title bar and all, on the work area.
kill -TERM "$app"
expect_exit 5 "quit at 100 %"
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
stop_xvfb
mkdir -p "$XDG_CONFIG_HOME/openbox"
cat >"$XDG_CONFIG_HOME/openbox/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>30</bottom><left>0</left><right>0</right></margins>
</openbox_config>
EOF
XVFB_SCREEN=1280x720x24 start_xvfb
start_window_manager
# The window manager states its work area a moment after it has started.
for _ in $(seq 100); do xprop -root _NET_WORKAREA | grep -q '= 0, 0, 1280, 690' && break; sleep 0.05; done
xprop -root _NET_WORKAREA | grep -q '= 0, 0, 1280, 690' || fail "no panel: $(xprop -root _NET_WORKAREA)"
# The window's frame on the screen, as "LEFT TOP RIGHT BOTTOM" (right and bottom exclusive), from
# the client area and the frame's extents that the window manager states.
frame() {
    local extents
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
    [ -n "$extents" ] || fail "the window manager states no frame for the window"
    xwininfo -id "$window" | awk -v e="$extents" '
        /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /^  Width:/ { w = $2 } /^  Height:/ { h = $2 }
        END { split(e, f, " "); print x - f[1], y - f[3], x + w + f[2], y + h + f[4] }'
}
on_work_area() {
    local left top right bottom
    read -r left top right bottom < <(frame)
    [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ "$right" -le 1280 ] && [ "$bottom" -le 690 ] ||
        fail "$1: the window's frame from $left,$top to $right,$bottom, beyond the work area 1280x690"
}
start_app
xdotool windowactivate --sync "$window"
expect_client 852x541 "on the screen with a panel"
on_work_area "at the start"
read -r _ top _ bottom < <(frame)
framed=$((676 + bottom - top - 541))
[ "$framed" -gt 690 ] || fail "a frame of $((bottom - top - 541)) px: 125 % would fit above the panel"
keys ctrl+plus
expect_client 852x541 "Ctrl+Plus above a panel"
on_work_area "Ctrl+Plus above a panel"
pass "Ctrl+Plus above a panel: 100 % kept (125 % with its frame, $framed px high, would cover it)"

echo "$passed passed, 0 failed"
