#!/usr/bin/env bash
# What a Windows screen reader is told, under Wine: the Windows package runs with a recording
# stand-in for Windows' UI Automation core (tests/wine/uia-recorder), which says that a client listens
# and writes down every event Qt raises. Keys only, as a pupil presses them: F7, F8, 4 2 Return,
# F8 three times, F6, F9 to the end. Every step's words must arrive as a notification, in order,
# once; the focus events must name the buttons and the prompt's edit line.
# The words expected are worked out here from the program text in the lesson's design and the
# lesson's rules for saying a step, not copied from a recording.
# Usage: wine-speech.sh ZIP RECORDER-DIR X11-CLOSE
#   RECORDER-DIR holds the cross-built uiautomationcore.dll and uia-attach.exe.
#   UIA_RECORDING=FILE keeps what the stand-in recorded.
set -euo pipefail
zip=$(realpath "$1") recorder=$(realpath "$2") CLOSE=$(realpath "$3")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
app="" xvfb=""
finish() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    declare -F stop_xvfb >/dev/null && stop_xvfb
    [ -n "${UIA_RECORDING:-}" ] && cp "$work/uia.log" "$UIA_RECORDING" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
passed=0
log=$work/uia.log
fail() {
    echo "FAIL: $*"
    [ -s "$log" ] && { echo "--- recorded:"; sed -n 1,80p "$log"; }
    [ -s "$work/app.log" ] && { echo "--- program:"; sed -n 1,40p "$work/app.log"; }
    exit 1
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }

# --- What the lesson should say, from its own texts ---------------------------------------------

# The program text as the window's second tab shows it (the design's Memo1), XML entities undone.
program=$(awk '/name="Memo1"/ { m = 1 } m && /name="plainText"/ { p = 1 }
               p { print; if (/<\/string>/) exit }' "$source_dir/ui/unit1.ui" |
    sed -e 's/.*<string>//' -e 's/<\/string>.*//' \
        -e 's/&gt;/>/g; s/&lt;/</g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g')
[ "$(wc -l <<<"$program")" = 15 ] || fail "the design's program text has not 15 lines"
# The number of the line holding this statement, and how a step on it begins: "Строка K: text",
# the text without its closing semicolon.
line_of() { grep -n -F -- "$1" <<<"$program" | head -n1 | cut -d: -f1; }
said_line() {
    local k text
    k=$(line_of "$1")
    [ -n "$k" ] || fail "no line '$1' in the program text"
    text=$(sed -n "${k}p" <<<"$program" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e 's/;$//')
    echo "Строка $k: $text"
}
# A string literal of a line: write('Введите N: ') writes "Введите N: ".
literal() { sed -n "$(line_of "$1")p" <<<"$program" | sed "s/^[^']*'\([^']*\)'.*/\1/"; }
# A widget's text in a design: caption() FILE WIDGET.
caption() {
    sed -n "/name=\"$2\"/,/<\/widget>/ s/.*name=\"text\"><string>\([^<]*\)<.*/\1/p" \
        "$source_dir/ui/$1" | head -n1
}
prompt_label=$(caption inputquery.ui Prompt) # the label beside the prompt's edit line
next_button=$(caption unit1.ui bbNext) start_button=$(caption unit1.ui bbStart)
[ -n "$prompt_label" ] && [ -n "$next_button" ] && [ -n "$start_button" ] || fail "captions not found"

# The run with N = 42: the program's own steps, and F6 (where the lesson is: the line that ran
# last and the three cells) pressed after the first "a := n mod 10".
N=42
expected=()
# The screen's line as the step names it, without the blank the program leaves for the answer.
screen=$(literal "write(" | sed 's/[[:space:]]*$//')
expected+=("$(said_line "write("). Экран: $screen")
n=$N
expected+=("$(said_line "readln(n)"). n = $n")
s=0
expected+=("$(said_line "s := 0"). s = $s")
f6_said=""
while :; do
    if [ "$n" -gt 0 ]; then
        expected+=("$(said_line "while n>0"). n = $n, больше нуля: цикл продолжается")
    else
        expected+=("$(said_line "while n>0"). n = $n, не больше нуля: цикл закончен")
        break
    fi
    a=$((n % 10))
    expected+=("$(said_line "a := n mod 10"). a = $a")
    if [ -z "$f6_said" ]; then
        f6_said=1
        expected+=("$(said_line "a := n mod 10"). n = $n, a = $a, s = $s")
    fi
    s=$((s + a))
    expected+=("$(said_line "s := s + a"). s = $s")
    n=$((n / 10))
    expected+=("$(said_line "n := n div 10"). n = $n")
done
expected+=("$(said_line "writeln("). Экран: $(literal "writeln(")$s")
expected+=("Программа закончена")

# --- The recorder -------------------------------------------------------------------------------

# Every entry point of the UI Automation core that the package uses, imported or looked up by
# name, must be one the stand-in has: a missing one would fall back on Wine's, which stays silent.
exports=$(x86_64-w64-mingw32-objdump -p "$recorder/uiautomationcore.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/ s/^\s*\[ *[0-9]*\] //p' | sort -u)
mkdir "$work/usb"
(cd "$work/usb" && unzip -q "$zip")
used=$(find "$work/usb" -iname '*.dll' -o -iname '*.exe' | while read -r file; do
    strings -n 8 "$file" | grep -o -w -E 'Uia[A-Z][A-Za-z]+' || true
done | sort -u)
[ -n "$used" ] || fail "the package names no UI Automation entry point"
missing=$(comm -23 <(echo "$used") <(echo "$exports"))
[ -z "$missing" ] || fail "the stand-in lacks: $missing"
pass "the stand-in has all $(wc -l <<<"$used") UI Automation entry points the package uses"

export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
# Qt looks for the core in the system folder by its full path, and a later Qt may import it: in
# the system folder and preferred to Wine's own, it serves both.
export WINEDLLOVERRIDES="mscoree,mshtml=;uiautomationcore=n"
window_class='^digit-sum-lesson.exe$'
. "$(dirname "$0")/../x11/xvfb.sh"
start_xvfb
wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -n 5 "$work/wineboot.log")"
cp "$recorder/uiautomationcore.dll" "$WINEPREFIX/drive_c/windows/system32/uiautomationcore.dll"
: >"$log"
UIA_RECORDER_LOG=$(winepath -w "$log")
export UIA_RECORDER_LOG

# --- The run ------------------------------------------------------------------------------------

# The recording, field by field: notifications' words, focused elements' names.
notifications() { awk -F'\t' '$1 == "notification" { print $4 }' "$log"; }
focus_names() { awk -F'\t' '$1 == "focus" { print $2 }' "$log"; }
count_notifications() { notifications | wc -l; }
# Waits up to $2 seconds (default 30) until $1 notifications have arrived.
expect_notifications() {
    for _ in $(seq $((${2:-30} * 20))); do
        [ "$(count_notifications)" -ge "$1" ] && return 0
        sleep 0.05
    done
    fail "$(count_notifications) notifications, not $1: '${expected[$1 - 1]}' did not arrive"
}
# Waits until the latest focus event names $1.
expect_focus() {
    for _ in $(seq 600); do
        [ "$(focus_names | tail -n1)" = "$1" ] && return 0
        sleep 0.05
    done
    fail "$2: the focus event names '$(focus_names | tail -n1)', not '$1'"
}

title="Циклы с условием. Сумма цифр числа."
exe=$(ls "$work"/usb/*/digit-sum-lesson.exe)
wine "$exe" >"$work/app.log" 2>&1 &
app=$!
window=$(find_window "$title" 60) || fail "no window titled '$title'"
# A screen reader's first question to the window, which wakes Qt's UI Automation bridge.
wine "$recorder/uia-attach.exe" "$title" >"$work/attach.log" 2>&1 ||
    fail "the window did not answer WM_GETOBJECT (code $?)"
grep -q '^root' "$log" || fail "the window handed no root element to the core"
pass "the window answers a UI Automation client with its root element"

press() {
    xdotool windowfocus --sync "$1"
    shift
    xdotool key --delay 150 "$@"
}
press "$window" F7
expect_notifications 1
expect_focus "$next_button" "F7"
press "$window" F8
prompt=$(find_window "Ввод целого числа" 60) || fail "F8 did not open the prompt"
expect_focus "$prompt_label" "the prompt"
xdotool windowfocus --sync "$prompt"
xdotool type --delay 100 "$N"
xdotool key Return
expect_notifications 2
for k in 3 4 5; do
    press "$window" F8
    expect_notifications $k
done
press "$window" F6
expect_notifications 6
press "$window" F9
# One step a second in automatic stepping, then the end.
expect_notifications ${#expected[@]} 60
expect_focus "$start_button" "the end"

"$CLOSE" "$window" || fail "could not send WM_DELETE_WINDOW"
expect_exit 10 "closing the window"

# --- What was said ------------------------------------------------------------------------------

diff -u <(printf '%s\n' "${expected[@]}") <(notifications) >"$work/words.diff" ||
    fail "the notifications differ from the steps' words:
$(cat "$work/words.diff")"
pass "all ${#expected[@]} steps' words arrived as notifications, in order, each once (the last '${expected[-1]}')"

# The focus events in order, each name once where it repeats: Next after Start, the prompt's edit
# line with its label while the prompt is open (between the first two steps' words), Start at the end.
awk -F'\t' -v label="$prompt_label" '
    $1 == "notification" { said++ }
    $1 == "focus" && $2 == label { if (said == 1) ok = 1 }
    END { exit !ok }' "$log" || fail "no focus event named '$prompt_label' while the prompt was open"
sequence=$(focus_names | uniq | grep -x -F -e "$next_button" -e "$prompt_label" -e "$start_button" |
    uniq | tr '\n' '|')
case $sequence in
*"$next_button|$prompt_label|"*"$start_button|") ;;
*) fail "focus events in the order '$sequence', not $next_button, $prompt_label, ..., $start_button" ;;
esac
pass "focus events name $next_button, the prompt's edit line '$prompt_label' and, at the end, $start_button"

echo "$passed passed, 0 failed"
