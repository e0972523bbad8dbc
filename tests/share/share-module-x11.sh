#!/usr/bin/env bash
# The classroom share's module and the real program on a real X server (Xvfb). Until the teacher
# shares the lesson, neither the module nor Qt Network, WebSockets, HTTP Server or qrcodegen is
# loaded; F4 loads the module from beside the program and opens the share's window. A program
# without its module, or beside a broken one, runs the lesson as ever, and in the share window's
# place (with its title) says why.
# Usage: share-module-x11.sh PROGRAM MODULE X11-CLOSE
set -euo pipefail
PROGRAM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
MODULE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
CLOSE=$3

# A network namespace of its own, with nothing but the loopback address.
. "$(dirname "$0")/own-network.sh"
own_network SHARE_MODULE_NET "$0" "$@"

. "$(dirname "$0")/../x11/x11-common.sh"
start_xvfb
share_title="Урок для класса"
module_name=$(basename "$MODULE")

# The program alone in a folder, with or without a module beside it: no other module is found
# (the installed one is looked for in ../lib/<triplet>/digit-sum-lesson, which is not there).
place() {
    rm -rf "$work/$1" && mkdir -p "$work/$1/bin"
    cp "$PROGRAM" "$work/$1/bin/"
    PROGRAM_COPY=$work/$1/bin/$(basename "$PROGRAM")
}
loaded() { grep -E "$1" "/proc/$app/maps" >/dev/null; }
share_parts='libQt6Network|libQt6WebSockets|libQt6HttpServer|libqrcodegencpp'

# With the module: nothing of the share at start, all of it once F4 is pressed.
place with
cp "$MODULE" "$work/with/bin/"
PROGRAM=$PROGRAM_COPY start_app
! loaded "$share_parts|$module_name" ||
    fail "loaded at start: $(grep -oE "$share_parts|$module_name" "/proc/$app/maps" | sort -u | tr '\n' ' ')"
pass "nothing of the share loaded at start"
press F4
find_window "$share_title" 10 >/dev/null || fail "F4 opened no window titled '$share_title'"
loaded "$work/with/bin/$module_name" || fail "the share's window is open, but not from the module beside the program"
loaded libQt6HttpServer || fail "sharing without Qt HTTP Server loaded"
grep -q "не установлен\|не загружается" "$work/app.log" && fail "the program says: $(cat "$work/app.log")"
pass "F4 loaded the module beside the program and opened the share's window"
"$CLOSE" "$window"
expect_exit 5 "closed while sharing"

# Without it: --share and F4 show why, and the lesson runs.
place without
start_alone() {
    QT_QPA_PLATFORM=xcb "$PROGRAM_COPY" "$@" >"$work/app.log" 2>&1 &
    app=$!
    window=$(find_window "$title") || fail "no lesson window (program $PROGRAM_COPY $*)"
    sleep 0.3
}
start_alone --share
notice=$(find_window "$share_title" 10) || fail "--share without the module: no window titled '$share_title'"
grep -q "Урок для класса не установлен: нет модуля $module_name" "$work/app.log" ||
    fail "--share without the module: the program says '$(cat "$work/app.log")'"
! loaded "$share_parts" || fail "without the module, yet loaded: $(grep -oE "$share_parts" "/proc/$app/maps" | sort -u | tr '\n' ' ')"
pass "--share without the module: '$share_title' says it is not installed; nothing of the share loaded"
press F4
for _ in $(seq 100); do visible_window "$share_title" >/dev/null || break; sleep 0.05; done
visible_window "$share_title" >/dev/null && fail "F4 left the notice open"
pass "F4 in the lesson's window closes the notice"
press F7 F8
prompt=$(find_window "Ввод целого числа") || fail "without the module, the lesson's prompt did not open"
xdotool windowfocus "$prompt"
xdotool key --delay 50 4 2 Return
sleep 0.2
press F8 F8
kill -0 "$app" 2>/dev/null || fail "the program ended"
pass "the lesson runs without the module"
press F4
find_window "$share_title" 10 >/dev/null || fail "F4 again showed no notice"
pass "F4 shows the notice again"
"$CLOSE" "$window"
expect_exit 5 "closed with the notice open"

# Beside a file that is no module: the same window, saying that it does not load.
place broken
echo "not a library" >"$work/broken/bin/$module_name"
start_alone
press F4
find_window "$share_title" 10 >/dev/null || fail "a broken module: no window titled '$share_title'"
grep -q "модуль $module_name не загружается" "$work/app.log" ||
    fail "a broken module: the program says '$(cat "$work/app.log")'"
pass "a broken module: '$share_title' says it does not load"
"$CLOSE" "$window"
expect_exit 5 "closed beside a broken module"
echo "$passed passed, 0 failed"
