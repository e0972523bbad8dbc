#!/usr/bin/env bash
# The Windows package shares its lesson under Wine, and a pupil's Chromium follows it: the program
# starts with --share=PORT, the follower page loads from http://127.0.0.1:PORT/, and the keys
# pressed in the Wine window (F7, F8, 42 in the prompt, F8 through the loop, a step back, Stop)
# reach the follower, in the feed's state and in the page's own text. Closing the program ends the
# share, and the page hears of it.
# Everything runs in a network namespace of the test's own, with only its loopback address: the
# program listens on every address of the computer, and here that is 127.0.0.1 alone; the port is
# free whatever else runs on the machine.
# Usage: wine-share.sh ZIP X11-CLOSE
#   WINE_SHARE_SHOT=FILE keeps a screenshot of the whole screen at a failure.
set -euo pipefail
if [ -z "${WINE_SHARE_NETNS:-}" ]; then
    namespace=(unshare --net)
    [ "$(id -u)" = 0 ] || namespace=(unshare --map-root-user --net)
    exec "${namespace[@]}" env WINE_SHARE_NETNS=1 "$0" "$@"
fi
ip link set lo up

zip=$(realpath "$1") CLOSE=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
port=8421
work=$(mktemp -d)
app="" xvfb="" follower_pid=""
# Every step here goes on whatever the one before did: a kill of what has already ended must not
# leave Wine, Chromium or the X server behind.
finish() {
    if [ -n "$follower_pid" ]; then
        # The end of its questions ends the follower, and it closes Chromium and its driver itself;
        # a signal would leave both running.
        exec 5>&- 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$follower_pid" 2>/dev/null || break; sleep 0.1; done
        kill "$follower_pid" 2>/dev/null || true
        wait "$follower_pid" 2>/dev/null || true
    fi
    [ -z "$app" ] || kill "$app" 2>/dev/null || true
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    ! declare -F stop_xvfb >/dev/null || stop_xvfb || true
    rm -rf "$work"
}
trap finish EXIT
passed=0
fail() {
    [ -n "${WINE_SHARE_SHOT:-}" ] && import -window root "$WINE_SHARE_SHOT" 2>/dev/null
    echo "FAIL: $*"
    # The program's own words, without Qt's account of the plugins it looked at.
    [ -s "$work/app.log" ] && { echo "--- program:"; grep -a -v -E '^qt\.core\.|^ |^[{}]|^$' "$work/app.log" | sed -n 1,40p; }
    [ -s "$work/follower.log" ] && { echo "--- follower:"; sed -n 1,40p "$work/follower.log"; }
    exit 1
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
window_class='^digit-sum-lesson.exe$'
. "$here/../x11/xvfb.sh"
start_xvfb

wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -n 5 "$work/wineboot.log")"
mkdir "$work/usb"
(cd "$work/usb" && unzip -q "$zip")
exe=$(ls "$work"/usb/*/digit-sum-lesson.exe)

title="Циклы с условием. Сумма цифр числа."
# Which plugin folders Qt looks in while sharing, told on standard error. Wine passes no QT_
# variable of the Linux environment on to a Windows program, but it does pass the user's own
# Windows environment.
for variable in QT_DEBUG_PLUGINS QT_FORCE_STDERR_LOGGING; do
    wine reg add 'HKCU\Environment' /v $variable /d 1 /f >>"$work/wineboot.log" 2>&1 ||
        fail "could not set $variable"
done
wine "$exe" --share=$port >"$work/app.log" 2>&1 &
app=$!
window=$(find_window "$title" 60) || fail "no window titled '$title'"
pass "the program starts with --share=$port"

# The page's server answers once the program's share has started: wait for it, up to 60 s.
/usr/bin/python3 - "$port" "$app" <<'PY' || fail "nothing answers on http://127.0.0.1:$port/ within 60 s"
import os, sys, time, urllib.request
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/", timeout=2).read()
        sys.exit(0)
    except OSError:
        try:
            os.kill(int(sys.argv[2]), 0)
        except OSError:
            sys.exit("the program ended")
        time.sleep(0.1)
sys.exit(1)
PY

# The pupil: a Chromium follower, asked line by line what it sees (tests/share/share-follower.py).
mkfifo "$work/ask" "$work/answer"
/usr/bin/python3 "$here/../share/share-follower.py" "http://127.0.0.1:$port/" 10 <"$work/ask" >"$work/answer" \
    2>"$work/follower.log" &
follower_pid=$!
exec 5>"$work/ask" 6<"$work/answer"
read -r -t 60 started <&6 || fail "the follower did not start"
[ "${started%% *}" = ok ] || fail "the follower: $started"
follows() {
    local answer
    echo "$1" >&5
    read -r -t 30 answer <&6 || fail "$2: the follower did not answer"
    [ "${answer%% *}" = ok ] || fail "$2: ${answer#no }"
}
follows page "the follower page"
pass "Chromium gets the follower page from http://127.0.0.1:$port/"

press() {
    xdotool windowfocus --sync "$window"
    xdotool key --delay 150 "$@"
}

follows "state 0" "before Start"
press F7
follows "state 5" "F7"
pass "F7 reaches the follower: line 5 marked"

press F8
prompt=$(find_window "Ввод целого числа" 60) || fail "F8 did not open the prompt"
xdotool windowfocus --sync "$prompt"
xdotool type --delay 100 42
xdotool key Return
follows "state 6 n=42" "42 in the prompt"
follows 'text (?i)\bn\b\W*42\b' "the page's text after 42"
pass "42 typed into the prompt reaches the follower: n = 42 in the feed and on the page"

press F8
follows "state 7 n=42 s=0" "F8 to line 7"
press F8
follows "state 8 n=42 s=0" "F8 to line 8"
press F8
follows "state 10 n=42 a=2 s=0" "F8 to line 10"
follows 'text (?i)\ba\b\W*2\b' "the page's text at line 10"
pass "each F8 through the loop reaches the follower, cells included"

press shift+F8
follows "state 8 n=42 s=0" "Shift+F8"
pass "a step back reaches the follower"

press ctrl+F2
follows "state 0" "Ctrl+F2"
pass "Stop reaches the follower"

"$CLOSE" "$window" || fail "could not send WM_DELETE_WINDOW"
expect_exit 10 "closing the window"
follows gone "the program closed"
pass "closing the program ends the share; the follower hears of it"

# Plain HTTP and WebSocket need none of Qt Network's plugins on Windows, and the package ships
# none: Qt looks in tls/ for a TLS backend (every WebSocket asks for its default TLS settings) and
# finds nothing there, never looks for a network-information plugin, and the lesson is followed
# all the same. Qt telling of the platform plugin shows that it says where it looks at all.
grep -a -q -E '[/\\]platforms/qwindows\.dll" loaded library' "$work/app.log" ||
    fail "Qt did not say which plugins it loads"
if grep -a -q -E '[/\\](tls|networkinformation)[/\\][^"]*" loaded library|[/\\]networkinformation\b' \
    "$work/app.log"; then
    fail "Qt loaded or looked for a network plugin:" \
        "$(grep -a -E '[/\\](tls|networkinformation)' "$work/app.log" | head -n 3)"
fi
[ ! -e "$(dirname "$exe")/tls" ] && [ ! -e "$(dirname "$exe")/networkinformation" ] ||
    fail "the package ships a network plugin"
pass "no TLS or network-information plugin is shipped, loaded or needed"

echo "$passed passed, 0 failed"
