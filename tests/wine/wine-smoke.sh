#!/usr/bin/env bash
# The Windows package under Wine, on its own X server and in a fresh Wine prefix: the window maps
# with its title and client area, the keys step the lesson (seen in the colours at the places of
# the design: the yellow line mark, the cells), and closing it ends the program with exit code 0.
# Without the share's module, --share says so in the share window's place. Then the installer
# installs silently, with a Start-menu entry, the share's module and an uninstaller, and uninstalls.
# Wine's windows are not in the accessibility tree, and its fonts depend on the prefix, so
# behaviour is read from pixel colours, not by comparing whole pictures.
# Usage: wine-smoke.sh ZIP SETUP-EXE X11-CLOSE
set -euo pipefail
zip=$(realpath "$1") setup=$(realpath "$2") CLOSE=$(realpath "$3")
work=$(mktemp -d)
app="" xvfb=""
finish() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    declare -F stop_xvfb >/dev/null && stop_xvfb
    rm -rf "$work"
}
trap finish EXIT
passed=0
fail() {
    echo "FAIL: $*"
    [ -s "$work/app.log" ] && sed -n 1,40p "$work/app.log"
    exit 1
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
window_class='^digit-sum-lesson.exe$'
. "$(dirname "$0")/../x11/xvfb.sh"
start_xvfb

started=$(date +%s)
wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -n 5 "$work/wineboot.log")"
pass "a fresh Wine prefix in $(($(date +%s) - started)) s"

mkdir "$work/usb"
(cd "$work/usb" && unzip -q "$zip")
exe=$(ls "$work"/usb/*/digit-sum-lesson.exe)

title="Циклы с условием. Сумма цифр числа."
wine "$exe" >"$work/app.log" 2>&1 &
app=$!
window=$(find_window "$title" 60) || fail "no window titled '$title'"
read -r width height < <(xwininfo -id "$window" | awk '/^  Width:/{w=$2} /^  Height:/{h=$2} END{print w, h}')
[ "$width" = 852 ] && [ "$height" = 541 ] || fail "client area ${width}x${height}, not 852x541"
pass "window with its title and an 852x541 client area"

press() {
    xdotool windowfocus --sync "$window"
    xdotool key --delay 150 "$@"
}
shot() { import -window "$window" "$work/window.png"; }
# The colour of a pixel of the window as "red,green,blue".
colour() {
    convert "$work/window.png" -crop "1x1+$1+$2" +repage \
        -format '%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]' info:
}

# The marked line, read from a column of the code listing to the right of every line's text: the
# white run of the listing from its top, then a yellow band one line high.
marked_line() {
    shot
    convert "$work/window.png" -crop 1x541+420+0 +repage txt:- |
        awk -F'[,:]' 'NR > 1 { print $2 + 0, ($0 ~ /#FFFF00/) ? "Y" : ($0 ~ /#FFFFFF/) ? "W" : "-" }' |
        awk '$2 == "-" { if (!top) white = 0; next }
             $2 == "W" { if (!top && !white) white = $1; next }
             $2 == "Y" { if (!top) top = $1; bottom = $1 }
             END { if (!top) { print 0; exit }
                   h = bottom - top + 1; printf "%d\n", (top - white) / h + 1.5 }'
}
# Wine may take its time to draw: each expectation is looked for again for up to 10 s.
expect_line() {
    local line
    for _ in $(seq 40); do
        line=$(marked_line)
        [ "$line" = "$1" ] && return 0
        sleep 0.25
    done
    fail "$2: line $line is marked, not line $1"
}
# A cell's state, from a pixel inside it clear of its digits.
cell_colour() { shot; colour "$1" 130; }
expect_cell() {
    local seen
    for _ in $(seq 40); do
        seen=$(cell_colour "$1")
        [ "$seen" = "$2" ] && return 0
        sleep 0.25
    done
    fail "$3: the cell is $seen, not $2"
}
n_cell=448 a_cell=582 s_cell=716

expect_line 0 "at start"
expect_cell $n_cell 255,255,220 "cell N at start (normal: the tooltip colour)"
press F7
expect_line 5 "F7"
pass "F7 marks line 5 yellow"

press F8
prompt=$(find_window "Ввод целого числа" 60) || fail "F8 did not open the prompt"
xdotool windowfocus --sync "$prompt"
xdotool type --delay 100 42
xdotool key Return
expect_line 6 "after the prompt"
expect_cell $n_cell 255,255,0 "cell N after 42"
pass "the prompt takes 42 and cell N turns yellow"

# A remote's "next" then "previous" (PageDown, PageUp), 0, 30 and 80 ms apart: in the order
# pressed. From line 6 that is line 7 and back, never line 5 and the prompt again.
no_prompt() {
    ! find_window "Ввод целого числа" 3 >/dev/null || fail "$1: the prompt opened"
}
for interval in 0 30 80; do
    xdotool windowfocus --sync "$window"
    xdotool key --delay "$interval" Next Prior
    sleep 0.5
    expect_line 6 "PageDown, PageUp at line 6, $interval ms apart"
    no_prompt "PageDown, PageUp at line 6, $interval ms apart"
done
pass "PageDown then PageUp at line 6, 0, 30 and 80 ms apart: line 6 again, no prompt"

press F8
expect_line 7 "F8"
expect_cell $s_cell 255,255,0 "cell S at line 7"
press F8
expect_line 8 "F8"
expect_cell $n_cell 255,194,128 "cell N at line 8 (read: light orange)"
press F8
expect_line 10 "F8"
expect_cell $a_cell 255,255,0 "cell A at line 10"
pass "F8 moves the mark through the loop; the cells change colour"

# Zoom from the keyboard: one step, then back to the designed size.
press ctrl+plus
expect_client 1065x676 "Ctrl+Plus"
press ctrl+0
expect_client 852x541 "Ctrl+0"
pass "Ctrl+Plus zooms the window to 125 % (1065x676), Ctrl+0 back to 852x541"

# From line 14 the step ends the program, and there is nothing to go back to then.
press F8 F8 F8 F8 F8 F8 F8 F8 # lines 11, 12, 8, 10, 11, 12, 8 and 14
for interval in 0 30 80; do
    if [ "$interval" != 0 ]; then # a new run to line 14
        press F7 F8
        prompt=$(find_window "Ввод целого числа" 60) || fail "F8 did not open the prompt"
        xdotool windowfocus --sync "$prompt"
        xdotool type --delay 100 42
        xdotool key Return
        expect_line 6 "after the prompt"
        press F8 F8 F8 F8 F8 F8 F8 F8 F8 F8 F8
    fi
    expect_line 14 "F8 to line 14"
    xdotool windowfocus --sync "$window"
    xdotool key --delay "$interval" Next Prior
    sleep 0.5
    expect_line 0 "PageDown, PageUp at line 14, $interval ms apart"
done
pass "PageDown then PageUp at line 14, 0, 30 and 80 ms apart: the program ends"

"$CLOSE" "$window" || fail "could not send WM_DELETE_WINDOW"
expect_exit 10 "closing the window"

# Without the share's module beside it, --share says so in the share window's place, and the
# lesson's window is there as ever.
[ -f "$(dirname "$exe")/digit-sum-lesson-share.dll" ] || fail "no digit-sum-lesson-share.dll beside the program"
rm "$(dirname "$exe")/digit-sum-lesson-share.dll"
wine "$exe" --share >"$work/app.log" 2>&1 &
app=$!
window=$(find_window "$title" 60) || fail "without the module: no window titled '$title'"
find_window "Урок для класса" 30 >/dev/null || fail "without the module: --share opened no window titled 'Урок для класса'"
# Its words on the error output name the module (the Russian, in Wine's ANSI code page, does not
# come through), and only the folder of the program is looked in.
grep -q "digit-sum-lesson-share.dll (" "$work/app.log" || fail "without the module: the program says '$(cat "$work/app.log")'"
[ "$(grep -o 'digit-sum-lesson-share.dll' "$work/app.log" | wc -l)" = 2 ] ||
    fail "without the module: looked for in more than the program's folder: $(cat "$work/app.log")"
"$CLOSE" "$window" || fail "could not send WM_DELETE_WINDOW"
expect_exit 10 "without the share module, --share says it is not installed; closing"

# The installer: silent install under Program Files with a Start-menu entry, then uninstall.
wine "$setup" /S >"$work/setup.log" 2>&1 || fail "the installer failed: $(tail -n 5 "$work/setup.log")"
installed="$WINEPREFIX/drive_c/Program Files/Digit Sum Lesson"
[ -f "$installed/digit-sum-lesson.exe" ] && [ -f "$installed/platforms/qwindows.dll" ] ||
    fail "nothing installed in Program Files"
[ -f "$installed/digit-sum-lesson-share.dll" ] || fail "the share module is not installed beside the program"
# The relay's libraries and the authorities it checks a broker against, beside the module.
for file in libpaho-mqtt3as.dll libssl-3-x64.dll libcrypto-3-x64.dll ca-certificates.crt; do
    [ -f "$installed/$file" ] || fail "the relay's $file is not installed beside the program"
done
shortcut=$(find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu" -name 'Digit Sum Lesson.lnk' | head -n1)
[ -n "$shortcut" ] || fail "no Start-menu entry"
[ -f "$installed/Uninstall.exe" ] || fail "no uninstaller"
pass "the installer installs silently, with a Start-menu entry and an uninstaller"

wine "$installed/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
# The uninstaller runs on from a copy of itself: wait for it to finish its work.
for _ in $(seq 300); do [ -e "$installed" ] || [ -e "$shortcut" ] || break; sleep 0.1; done
wineserver -w 2>/dev/null || true
[ ! -e "$installed/digit-sum-lesson.exe" ] || fail "the program is still installed after uninstalling"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there after uninstalling"
pass "the uninstaller removes the program and its Start-menu entry"

echo "$passed passed, 0 failed"
