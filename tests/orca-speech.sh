#!/usr/bin/env bash
# A pupil who cannot see the screen, with the real screen reader: the program runs on a private
# X server with a window manager, a D-Bus session and accessibility bus, speech-dispatcher (its
# dummy voice, sound sent nowhere) and Orca, whose debug output tells what it speaks. Keys only, as
# a pupil would press them; each action must be spoken, once.
# Usage: orca-speech.sh PROGRAM   (ORCA_TRANSCRIPT=FILE keeps a transcript; ORCA_DEBUG_DIR=DIR keeps
# the logs and a D-Bus monitor of the accessibility bus; ORCA_ZOOM=150 starts the window zoomed)
set -euo pipefail
PROGRAM=$1
work=$(mktemp -d)
pids=()
finish() {
    local pid
    # Children first (Orca under `script`), while their parents are there to reap them: a process
    # left to the machine's init may stay a zombie for a long while, and the next test's Orca
    # counts it as another Orca and refuses to start.
    for pid in "${pids[@]}"; do pkill -TERM -P "$pid" 2>/dev/null || true; done
    orca_gone || true
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    # Gone before the next test starts, each of them: up to 3 s, then killed.
    for pid in "${pids[@]}"; do
        for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    declare -F stop_xvfb >/dev/null && stop_xvfb
    if [ -n "${ORCA_DEBUG_DIR:-}" ]; then mkdir -p "$ORCA_DEBUG_DIR"; cp -r "$work"/*.log "$ORCA_DEBUG_DIR"/ 2>/dev/null || true; fi
    rm -rf "$work"
}
trap finish EXIT
# Waits up to 5 s until no Orca of this user is left, a zombie included (Orca counts those too).
orca_gone() {
    for _ in $(seq 100); do pgrep -u "$(id -u)" -x orca >/dev/null || return 0; sleep 0.05; done
    return 1
}
# Orca's debug lines read: SPEECH OUTPUT: 'the words' {'established': False}
spoken() {
    sed -n "s/.*SPEECH OUTPUT: '\(.*\)' *{'established.*/\1/p" "$work/orca.log" 2>/dev/null | tr -d '\r'
}
passed=0
fail() {
    echo "FAIL: $*"
    echo "--- spoken:"; spoken | sed -n '1,80p'
    [ -s "$work/app.log" ] && { echo "--- program:"; sed -n 1,20p "$work/app.log"; }
    exit 1
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }

# Everything private: home, runtime folder, settings; English role names from Orca.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config \
    XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share LC_ALL=C.UTF-8 \
    ALSA_CONFIG_PATH=$work/asound.conf
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_RUNTIME_DIR" "$work/orca"
chmod 700 "$XDG_RUNTIME_DIR"
# speech-dispatcher will not start without a sound device: ALSA's null device is one.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$work/asound.conf"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'CONF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "alsa"
CONF

. "$(dirname "$0")/xvfb.sh"
start_xvfb

dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no D-Bus session"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
# The program's window must meet a window manager, which gives it the focus.
start_window_manager
pids+=("$wm")
speech-dispatcher --run-single --timeout 0 --config-dir "$XDG_CONFIG_HOME/speech-dispatcher" \
    --communication-method unix_socket --socket-path default >"$work/speechd.log" 2>&1 &
pids+=($!)
# Orca writes its debug output in blocks to a file; on a terminal, line by line. Not "--replace":
# it would end every other Orca of this user on the machine, and its clean-up alarm, two seconds
# later, writes to the debug output from a signal handler, which fails in the middle of whatever
# Orca is saying then (Orca 48 drops that event). Another Orca running stops this one at once.
# An Orca of a test that has just ended may take a moment to go.
orca_gone || fail "another Orca of this user is running; one at a time"
script -q -f -c "orca --disable braille --disable braille-monitor --user-prefs $work/orca --debug-file=/dev/stdout" \
    "$work/orca.log" >/dev/null 2>&1 &
pids+=($!)

# Words are matched as they stand; a button by its caption, as Orca names its role differently from
# version to version ("Next push button" in Orca 43, "Next button" in Orca 47).
count() { spoken | grep -c -F -- "$1" || true; }
button() { spoken | grep -c -E -- "^$1 (push )?button" || true; }
expect_button() {
    for _ in $(seq 400); do
        [ "$(button "$1")" -ge "${2:-1}" ] && return 0
        sleep 0.05
    done
    fail "not spoken: the button $1"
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
# Waits up to $2 seconds (default 20) until the words have been spoken $3 times (default once).
heard() {
    local words=$1 seconds=${2:-20} times=${3:-1}
    for _ in $(seq $((seconds * 20))); do
        [ "$(count "$words")" -ge "$times" ] && return 0
        sleep 0.05
    done
    return 1
}
expect() { heard "$@" || fail "not spoken: $1"; }

if [ -n "${ORCA_DEBUG_DIR:-}" ]; then
    a11y=$(dbus-send --session --dest=org.a11y.Bus --print-reply=literal /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
    dbus-monitor --address "$a11y" >"$work/a11y-monitor.log" 2>&1 &
    pids+=($!)
fi
expect "Screen reader on" 30
pass "Orca speaks through speech-dispatcher"

if [ -n "${ORCA_ZOOM:-}" ]; then
    mkdir -p "$XDG_CONFIG_HOME/digit-sum-lesson"
    printf '[General]\nzoom=%s\n' "$ORCA_ZOOM" >"$XDG_CONFIG_HOME/digit-sum-lesson/digit-sum-lesson.conf"
fi
QT_QPA_PLATFORM=xcb "$PROGRAM" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
expect "Циклы с условием. Сумма цифр числа." 30
window=$(xdotool search --onlyvisible --class '^digit-sum-lesson$' | head -n1)
xdotool windowactivate --sync "$window"
expect_button Start # Orca follows the focus in the window
pass "the window's title and the focused button"

key() { xdotool key --clearmodifiers "$@"; }
key F7
# A second F7 is harmless (Start is disabled once a run is under way), should the first have come
# before Orca and the window were ready for keys.
heard "Строка 5: write('Введите N: '). Экран: Введите N:" 10 || key F7
expect "Строка 5: write('Введите N: '). Экран: Введите N:"
expect_button Next
pass "F7: line 5 and the focus on Next"

key F8
expect "Ввод целого числа"
focused "Ввод целого числа"
xdotool type --delay 100 42
key Return
expect "Строка 6: readln(n). n = 42"
pass "F8: the prompt, then n = 42"

key F8
expect "Строка 7: s := 0. s = 0"
key F8
expect "Строка 8: while n>0 do. n = 42, больше нуля: цикл продолжается"
key F8
expect "Строка 10: a := n mod 10. a = 2"
pass "F8 through the loop"

key F6
expect "Строка 10: a := n mod 10. n = 42, a = 2, s = 0"
pass "F6: where the lesson is"

key Prior # PageUp, a presenter remote's "previous": back to line 8
expect "Назад. Строка 8: while n>0 do. n = 42, больше нуля: цикл продолжается"
key F6
expect "Строка 8: while n>0 do. n = 42, a: нет значения, s = 0"
key F8
expect "Строка 10: a := n mod 10. a = 2" 20 2
pass "PageUp: back a step, said as such, and forward again"

key F9 # Pause: automatic stepping from here, one step a second
for said in "Строка 11: s := s + a. s = 2" "Строка 12: n := n div 10. n = 4" \
    "Строка 8: while n>0 do. n = 4, больше нуля: цикл продолжается" "Строка 11: s := s + a. s = 6" \
    "Строка 8: while n>0 do. n = 0, не больше нуля: цикл закончен" \
    "Строка 14: writeln('Сумма цифр = ', s). Экран: Сумма цифр = 6" "Программа закончена"; do
    expect "$said"
done
expect_button Start
pass "F9: automatic stepping spoken to the end"

# Each step once: every announcement of the run so far was spoken exactly once.
for said in "Строка 5:" "Строка 6:" "Строка 7:" "Строка 14:" "Программа закончена" \
    "Строка 12: n := n div 10. n = 4" "Строка 12: n := n div 10. n = 0"; do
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
echo "$passed passed, 0 failed"
