#!/usr/bin/env bash
# Closing the real program's window at any moment ends it within a second with exit code 0, and
# so does being told to quit (SIGTERM, SIGHUP or SIGINT) while the prompt for N is open.
# Usage: close-x11.sh PROGRAM X11-CLOSE
set -euo pipefail
PROGRAM=$1
CLOSE=$2
. "$(dirname "$0")/x11-common.sh"
start_xvfb
limit=${CLOSE_SECONDS:-1} # a sanitizer build checks for leaks at exit, which takes longer

start_app
"$CLOSE" "$window"
expect_exit "$limit" "close when idle"

start_app
press F7 F8 # Start, then Next opens the prompt
prompt=$(find_window "Ввод целого числа") || fail "the prompt did not open"
xdotool windowfocus "$prompt"
xdotool key --delay 50 4 2 Return
sleep 0.2
press F8 F8 # two steps into the run
"$CLOSE" "$window"
expect_exit "$limit" "close in manual stepping"

start_app
press F7 F8 # Start, then Next opens the prompt
prompt=$(find_window "Ввод целого числа") || fail "the prompt did not open"
xdotool windowfocus "$prompt"
xdotool key --delay 50 7 Return
sleep 0.2
press F9 # Pause: automatic stepping, one step a second (past the prompt, however late a tick)
sleep 0.4
"$CLOSE" "$window"
expect_exit "$limit" "close in automatic stepping, between ticks"

# As at logout (SIGTERM, SIGHUP) or Ctrl+C in a terminal (SIGINT), also while the prompt is open.
for signal in TERM HUP INT; do
    start_app
    press F7 F8
    find_window "Ввод целого числа" >/dev/null || fail "the prompt did not open"
    kill -"$signal" "$app"
    expect_exit "$limit" "SIG$signal while the prompt is open"
    visible_window "Ввод целого числа" >/dev/null && fail "the prompt came back"
done

echo "$passed passed, 0 failed"
