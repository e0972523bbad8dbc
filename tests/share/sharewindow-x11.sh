#!/usr/bin/env bash
# The share's window with the real program on a real X server with a window manager, in a network
# namespace of the test's own (the program listens on every address: here there are only the
# test's). Cases:
#   route       two networks, a host-only one made first and the class's with the default route:
#               the QR code in a screenshot of the window holds the class's address
#   no-network  only loopback: no QR code; then a cable (an interface with the default route):
#               the QR code holds its address within a few seconds
#   keys        after a click into the share window, F7, PageDown and F9 still step the lesson
#   frame WxH   on a WxH screen the window's frame, as openbox draws it, stays on the screen
#   placement WxH | two-screens   the window's placement checks (TEST, in-process) under openbox
#   close       the teacher closing the share window leaves the share on; then the program still
#               ends when told to (SIGTERM) or when the lesson's window is closed
# Usage: sharewindow-x11.sh CASE PROGRAM [TEST | X11-CLOSE]
set -euo pipefail
if [ -z "${SHARE_NETNS:-}" ]; then
    exec "$(dirname "$0")/netns.sh" "$0" "$@"
fi
case_name=$1
shift
size=""
case $case_name in frame | placement) size=$1; shift ;; esac
PROGRAM=$1
TEST=${2:-}
CLOSE=${2:-}
. "$(dirname "$0")/../x11/x11-common.sh"
share_title="Урок для класса"
trap 'kill "$app" "${wm:-}" "${wm1:-}" 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT

# A veth pair with the address on its near end, both ends up: a network with a carrier.
veth() {
    ip link add "$1" type veth peer name "$1p"
    ip addr add "$2" dev "$1"
    ip link set "$1p" up
    ip link set "$1" up
}
# The text of the QR code in a screenshot of the share window; empty when there is none.
share_qr() {
    import -window "$share" "$work/share.png" 2>/dev/null || return 0
    zbarimg --quiet --raw -Sdisable -Sqrcode.enable "$work/share.png" 2>/dev/null || true
}
expect_qr() {
    local seen=""
    for _ in $(seq "$(($2 * 4))"); do
        seen=$(share_qr)
        [ "$seen" = "$1" ] && return 0
        sleep 0.25
    done
    fail "$3: the QR code holds '${seen}', not '$1'"
}
start_share() {
    QT_QPA_PLATFORM=xcb "$PROGRAM" --share >"$work/app.log" 2>&1 &
    app=$!
    window=$(find_window "$title") || fail "no lesson window"
    share=$(find_window "$share_title") || fail "no window titled '$share_title'"
    sleep 0.5
}
# The top of the marked (yellow) line in the code listing, in the lesson window's pixels; -1 when
# no line is marked.
marked_top() {
    local x y
    read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x + 200, y }')
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "1x541+$x+$y" +repage -depth 8 txt:- |
        awk -F'[,:]' -v found=-1 'NR > 1 && found < 0 && /#FFFF00/ { found = $2 } END { print found }'
}
wait_marked() { # $1: a test on the marked line's top, as awk sees it in `top`; $2: what
    local top
    for _ in $(seq 100); do
        top=$(marked_top)
        awk -v top="$top" "BEGIN { exit !($1) }" && { echo "$top"; return 0; }
        sleep 0.1
    done
    fail "$2: the marked line's top at $top" >&2
}
# A click into the share window, as a teacher dragging it or selecting the address, and then it is
# the active window.
click_share() {
    xdotool mousemove --window "$share" 40 30 click 1
    for _ in $(seq 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$share" ] && return 0
        xdotool windowactivate "$share" 2>/dev/null || true
        sleep 0.05
    done
    fail "the share window did not become active"
}
key() { xdotool key --clearmodifiers "$@"; sleep 0.3; }

case $case_name in
route)
    veth enp0s8 192.168.56.1/24 # a VM's host-only adapter, made first
    veth wlan0 10.77.0.5/24
    ip route add default via 10.77.0.1 dev wlan0
    XVFB_SCREEN=1920x1080x24 start_xvfb
    start_window_manager
    start_share
    expect_qr "http://10.77.0.5:8421/" 10 "two networks"
    pass "two networks: the QR code holds the default route's address"
    ;;
no-network)
    XVFB_SCREEN=1920x1080x24 start_xvfb
    start_window_manager
    start_share
    sleep 2.5 # a look at the addresses again, with nothing new
    [ -z "$(share_qr)" ] || fail "no network: a QR code of '$(share_qr)'"
    pass "no network: no QR code"
    veth eth0 10.88.0.9/24
    ip route add default via 10.88.0.1 dev eth0
    start=$(date +%s%N)
    expect_qr "http://10.88.0.9:8421/" 8 "a cable plugged in"
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$took" -le 5000 ] || fail "a cable plugged in: the window followed only after $took ms"
    pass "a cable plugged in: the QR code holds its address after $took ms"
    ;;
keys)
    veth wlan0 10.77.0.5/24
    ip route add default via 10.77.0.1 dev wlan0
    XVFB_SCREEN=1280x1024x24 start_xvfb
    start_window_manager
    start_share
    click_share
    key F7
    line5=$(wait_marked "top >= 0" "F7 from the share window")
    pass "F7 from the share window: the run started"
    key Next # the prompt for N
    prompt=$(find_window "Ввод целого числа" 10) || fail "PageDown from the share window: no prompt"
    xdotool windowactivate --sync "$prompt"
    xdotool key --delay 50 ctrl+a 4 2 Return
    for _ in $(seq 100); do visible_window "Ввод целого числа" >/dev/null || break; sleep 0.05; done
    line6=$(wait_marked "top > $line5" "the answer")
    pass "PageDown from the share window: the prompt, then line 6"
    click_share
    key Next
    line7=$(wait_marked "top > $line6" "PageDown from the share window")
    pass "PageDown from the share window again: line 7"
    key F9
    wait_marked "top != $line7" "F9 from the share window" >/dev/null
    key F9
    pass "F9 from the share window: automatic steps"
    [ "$(xdotool getactivewindow)" = "$share" ] || fail "the keys took the share window's activity"
    ;;
frame)
    veth wlan0 10.77.0.5/24
    ip route add default via 10.77.0.1 dev wlan0
    XVFB_SCREEN=${size}x24 start_xvfb
    start_window_manager
    start_share
    width=${size%x*}
    height=${size#*x}
    for _ in $(seq 40); do
        extents=$(xprop -id "$share" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
        [ -n "$extents" ] && break
        sleep 0.05
    done
    [ -n "$extents" ] || fail "openbox gave the share window no frame"
    sleep 1 # placed again once its frame is known
    IFS=, read -r left right top bottom <<<"$extents"
    read -r x y w h < <(xwininfo -id "$share" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }')
    fx=$((x - left)) fy=$((y - top)) fw=$((w + left + right)) fh=$((h + top + bottom))
    [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le "$width" ] && [ $((fy + fh)) -le "$height" ] ||
        fail "$size: the frame at ${fx},${fy} ${fw}x${fh} reaches past the screen"
    pass "$size: the frame at ${fx},${fy} ${fw}x${fh} is on the screen"
    ;;
placement)
    if [ "$size" = two-screens ]; then
        # Two screens of one display, the laptop's and the wall's, each managed by openbox; the
        # lesson on the second. (Xvfb has no RandR monitors, and with Xinerama Qt sees one screen.)
        export SHARE_SCREENS=2
        rm -f "$work/display"
        Xvfb -displayfd 3 -noreset -screen 0 1366x768x24 -screen 1 1024x768x24 \
            -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
        xvfb=$!
        for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
        [ -s "$work/display" ] || fail "Xvfb did not start: $(head -c 300 "$work/xvfb.log")"
        export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
        for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
        DISPLAY=$DISPLAY.1 openbox >"$work/openbox1.log" 2>&1 &
        wm1=$!
        for _ in $(seq 400); do
            xprop -display "$DISPLAY.1" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.05
        done
    else
        XVFB_SCREEN=${size}x24 start_xvfb
    fi
    start_window_manager
    QT_QPA_PLATFORM=xcb "$TEST" placement closedByTheProgram >"$work/app.log" 2>&1 ||
        { grep -E "FAIL|Loc" "$work/app.log"; fail "$size: the placement checks failed"; }
    pass "$size: the placement checks under openbox"
    ;;
close)
    veth wlan0 10.77.0.5/24
    ip route add default via 10.77.0.1 dev wlan0
    XVFB_SCREEN=1920x1080x24 start_xvfb
    start_window_manager
    # Ends within limit seconds with status 0, or fails with what.
    ends() {
        for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
        kill -0 "$app" 2>/dev/null && fail "$1: the program still runs 10 s later"
        wait "$app" && return 0
        fail "$1: the program ended with status $?: $(tail -n 5 "$work/app.log")"
    }
    for how in signal lesson; do
        start_share
        "$CLOSE" "$share" || fail "could not ask the share window to close"
        sleep 1
        kill -0 "$app" 2>/dev/null || fail "closing the share window ended the program"
        timeout 5 bash -c 'exec 3<>/dev/tcp/10.77.0.5/8421' 2>/dev/null ||
            fail "closing the share window stopped the share"
        # The large window closed becomes the strip, which says the share goes on.
        xwininfo -id "$share" 2>/dev/null | grep -q "Map State: IsViewable" ||
            fail "closing the share window left no strip: $(xwininfo -id "$share" 2>&1 | grep -E 'Map State|Width|Height' | tr -s ' ')"
        pass "the share window closed by its close button: the share goes on ($how)"
        if [ "$how" = signal ]; then
            kill -TERM "$app"
            ends "SIGTERM with the share window closed to its strip"
            pass "SIGTERM ends the program while it shares"
        else
            "$CLOSE" "$window" || fail "could not ask the lesson's window to close"
            ends "the lesson's window closed while sharing"
            pass "closing the lesson's window ends the program while it shares"
        fi
    done
    ;;
*) echo "unknown case $case_name"; exit 2 ;;
esac
echo "$passed passed, 0 failed"
