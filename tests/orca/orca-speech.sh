#!/usr/bin/env bash
# A pupil who cannot see the screen, with the real screen reader: the program runs in a private
# session with Orca (orca-session.sh). Keys only, as a pupil would press them; each action must be
# spoken, once.
# Usage: orca-speech.sh PROGRAM   (ORCA_TRANSCRIPT=FILE keeps a transcript; ORCA_DEBUG_DIR=DIR keeps
# the logs and a D-Bus monitor of the accessibility bus; ORCA_ZOOM=150 starts the window zoomed)
set -euo pipefail
PROGRAM=$1
. "$(dirname "$0")/orca-session.sh"
trap finish_session EXIT
start_session

# A button by its caption, as Orca names its role differently from version to version ("Next push
# button" in Orca 43, "Next button" in Orca 47).
button() { spoken | grep -c -E -- "^$1 (push )?button" || true; }
expect_button() {
    local since=$EPOCHREALTIME
    until [ "$(button "$1")" -ge "${2:-1}" ]; do
        past 20 "$since" && fail "not spoken: the button $1"
        sleep 0.05
    done
}
# Waits until the window with this title has the keyboard focus.
focused() {
    local id
    for _ in $(seq 400); do
        id=$(xdotool getwindowfocus 2>/dev/null || true)
        [ -n "$id" ] && xprop -id "$id" -notype _NET_WM_NAME 2>/dev/null | grep -qF "= \"$1\"" && return 0
        sleep 0.05
    done
    fail "the window '$1' did not get the focus"
}

if [ -n "${ORCA_ZOOM:-}" ]; then
    mkdir -p "$XDG_CONFIG_HOME/digit-sum-lesson"
    printf '[General]\nzoom=%s\n' "$ORCA_ZOOM" >"$XDG_CONFIG_HOME/digit-sum-lesson/digit-sum-lesson.conf"
fi
QT_QPA_PLATFORM=xcb "$PROGRAM" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
watch $app "the program"
expect "Циклы с условием. Сумма цифр числа." 30
window=$(xdotool search --onlyvisible --class '^digit-sum-lesson$' | head -n1)
xdotool windowactivate --sync "$window"
expect_button Start # Orca follows the focus in the window
pass "the window's title and the focused button"

key F7
# A second F7 is harmless (Start is disabled once a run is under way), should the first have come
# before Orca and the window were ready for keys.
heard "${RUN42_SAID[0]}" 10 || key F7
expect "${RUN42_SAID[0]}"
expect_button Next
pass "F7: line 5 and the focus on Next"

key F8
expect "Ввод целого числа"
focused "Ввод целого числа"
xdotool type --delay 100 "$RUN42_N"
key Return
expect "${RUN42_SAID[1]}"
pass "F8: the prompt, then n = 42"

into_the_loop

key Prior # PageUp, a presenter remote's "previous": back to line 8
expect "Назад. ${RUN42_SAID[3]}"
key F6
expect "Строка 8: while n>0 do. n = 42, a: нет значения, s = 0"
key F8
expect "${RUN42_SAID[4]}" 20 2
pass "PageUp: back a step, said as such, and forward again"

stops=$(button Stop)
key F9 # Pause: automatic stepping from here, one step a second, the focus on Pause
expect_button Pause
for step in 5 6 7 9 11 12 13; do
    expect "${RUN42_SAID[step]}"
done
expect_button Start
[ "$(button Stop)" = "$stops" ] || fail "Stop spoken after F9, though the focus goes to Pause"
pass "F9: Pause focused, automatic stepping spoken to the end"

# Each step once: every announcement of the run so far was spoken exactly once.
for said in "Строка 5:" "Строка 6:" "Строка 7:" "Строка 14:" "Программа закончена" \
    "${RUN42_SAID[6]}" "${RUN42_SAID[10]}"; do
    [ "$(count "$said")" = 1 ] || fail "'$said' spoken $(count "$said") times"
done
pass "each step spoken once"

key F9 # Auto from idle: step 0 at once, the prompt a second later
expect "Строка 5: write('Введите N: ')" 10 2
expect "Ввод целого числа" 10 2
focused "Ввод целого числа"
xdotool type --delay 100 7
key Return
# Automatic stepping goes on a second after the prompt: the number is spoken all the same, and so
# is the next step.
expect "Строка 6: readln(n). n = 7"
expect "Строка 7: s := 0. s = 0" 20 2
key ctrl+F2
expect "Программа закончена" 20 2
announcements() { spoken | grep -c -E "Строка [0-9]+:|Программа закончена" || true; }
before=$(announcements)
sleep 2
after=$(announcements)
[ "$before" = "$after" ] || fail "spoken after Stop: $(spoken | tail -n $((after - before)))"
pass "Ctrl+F2: the end, and nothing after it"

key Tab
expect_button Auto
pass "Tab: the focused button"

# ORCA_TRANSCRIPT=FILE keeps what was spoken, for the README.
[ -z "${ORCA_TRANSCRIPT:-}" ] || spoken >"$ORCA_TRANSCRIPT"
summary
