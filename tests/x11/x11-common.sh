# Helpers for the tests that run the real program on Xvfb. Source it; needs PROGRAM and CLOSE set.
work=$(mktemp -d)
app=""
xvfb=""
trap 'kill "$app" 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT
title="Циклы с условием. Сумма цифр числа."
passed=0

fail() {
    echo "FAIL: $*"
    [ -s "$work/app.log" ] && sed -n 1,80p "$work/app.log"
    [ -n "$app" ] && ps -o pid,stat,etime,time,wchan:20,args -p "$app" 2>/dev/null
    [ -n "${DISPLAY:-}" ] && xwininfo -root -children 2>/dev/null | sed -n 1,20p
    exit 1
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }

# The program needs no session bus; without one, D-Bus would try to start one for the display.
export DBUS_SESSION_BUS_ADDRESS=disabled:
# Settings (the zoom) of the test's own, fresh each time.
export XDG_CONFIG_HOME=$work/config
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

# Starts the program with the caller's locale, or with none when given "no-locale".
start_app() {
    local environment=()
    [ "${1:-}" = no-locale ] && environment=(env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_MESSAGES)
    QT_QPA_PLATFORM=xcb "${environment[@]}" "$PROGRAM" >"$work/app.log" 2>&1 &
    app=$!
    window=$(find_window "$title") || fail "no window titled '$title' was mapped (program $PROGRAM, display $DISPLAY)"
    sleep 0.3 # mapped is not yet ready for keys: let the program take its first events
}

# Presses keys in the program's window, as a keyboard would. A key shows its button pressed for
# a moment before it clicks, so the keys come a fifth of a second apart.
press() {
    xdotool windowfocus "$window"
    xdotool key --delay 200 "$@"
    sleep 0.2
}
