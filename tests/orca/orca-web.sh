#!/usr/bin/env bash
# The web page with the real screen reader, as a pupil who cannot see the screen has it: Debian's
# Chromium or Firefox ESR, not headless, with its accessibility on, in a private session with Orca
# (orca-session.sh), the page served from 127.0.0.1. Keys only; each step of a run must be spoken,
# in order, once; the prompt, F6, automatic stepping and the end too. What the page exposes of the
# lesson's controls is read from the browser's accessibility tree through AT-SPI, as Orca reads it.
# Usage: orca-web.sh PAGE-FOLDER SERVE-SCRIPT [ENGINE]   (ENGINE chromium, the default, firefox:
# Firefox ESR, or webkit: WebKitGTK's MiniBrowser; ORCA_TRANSCRIPT=FILE keeps a transcript;
# ORCA_DEBUG_DIR=DIR the logs)
set -euo pipefail
PAGE=$(cd "$1" && pwd)
SERVE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
ENGINE=${3:-chromium}
. "$(dirname "$0")/orca-session.sh"
trap finish_session EXIT
# Orca's own settings for this test ("general" entries, as JSON), where the session's Orca reads them.
orca_settings() {
    mkdir -p "$work/orca"
    cat >"$work/orca/user-settings.conf" <<JSON
{"general": {$1}, "pronunciations": {}, "keybindings": {},
 "profiles": {"default": {"profile": ["Default", "default"]}}}
JSON
}
if [ "$ENGINE" = webkit ]; then
    # Orca finds no document in a WebKitGTK window (it has no "embeds" relation to one), takes each
    # live region there for one in a tab not shown, and keeps it quiet unless its setting
    # presentLiveRegionFromInactiveTab says otherwise.
    orca_settings '"presentLiveRegionFromInactiveTab": true'
elif [ "$ENGINE" = firefox ]; then
    # Orca reads a page through once it has loaded in Firefox (its sayAllOnLoad), with the dummy
    # voice as fast as events come; now and then it still counts itself reading when the prompt
    # takes the focus, stays in browse mode there, and takes the digits typed for its own keys
    # ("No more headings at level 4"). The lesson's own words are what is checked here.
    orca_settings '"sayAllOnLoad": false'
fi
start_session

"$SERVE" "$PAGE" 0 >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -qs http "$work/server.log" && break; sleep 0.05; done
address=$(grep -o 'http://[^ ]*' "$work/server.log" | head -n1)
[ -n "$address" ] || fail "the page server did not start: $(head -c 300 "$work/server.log")"

if [ "$ENGINE" = webkit ]; then
    # WebKitGTK speaks AT-SPI itself, on the session's accessibility bus. Skia's CPU renderer, as in
    # the other browser tests (its GPU painting on software GL now and then crashes).
    WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser \
        --enable-webgl=false "$address" >"$work/browser.log" 2>&1 &
    pids+=($!)
elif [ "$ENGINE" = firefox ]; then
    firefox_app "$address"
else
    chromium_app "$address"
fi

# The lesson gives the focus to Start once it is up; the page says so in its live region.
expect "Start, кнопка" 120 # Chromium starting and compiling 13 MB of WebAssembly on a busy machine
pass "the page loads; the focused button is said"

# The buttons as the page exposes them in the browser's accessibility tree (AT-SPI), where Orca
# reads them: there with no button to press first, and marked disabled when they cannot be pressed.
# Waits up to 10 s for the states given as "Name enabled|disabled" lines, the lesson's order.
expect_buttons() {
    local since=$EPOCHREALTIME found
    until found=$(/usr/bin/python3 "$(dirname "$0")/orca-web-tree.py" Start Next Stop Auto \
        "Enable Screen Reader" 2>>"$work/tree.log") && [ "$found" = "$1" ]; do
        past 10 "$since" && fail "the page's buttons in the accessibility tree:
$found
not
$1"
        sleep 0.2
    done
}
expect_buttons "Start enabled
Next disabled
Stop disabled
Auto enabled"
pass "the buttons are in the accessibility tree, Next and Stop disabled"

key F7
# A second F7 is harmless (Start is disabled once a run is under way), should the first have come
# before the page was ready for keys.
heard "${RUN42_SAID[0]}" 10 || key F7
expect "${RUN42_SAID[0]}"
# The focus moves to Next as the step is said; Orca drops a polite message still waiting when an
# assertive one comes (the step's words win), so "Next" may or may not be said here: it is exposed.
expect_buttons "Start disabled
Next enabled
Stop enabled
Auto disabled"
pass "F7: line 5, the focus on Next, Start and Auto disabled"

key F8
expect "Ввод целого числа. Введите N, поле ввода"
xdotool type --delay 100 "$RUN42_N"
key Return
expect "${RUN42_SAID[1]}"
pass "F8: the prompt with its title and label, then n = 42"

into_the_loop

key F9 # automatic stepping from here, one step a second
for said in "${RUN42_SAID[@]:5}"; do
    expect "$said"
done
pass "F9: automatic stepping spoken to the end"

# In order and once each: the steps as Orca spoke them, from Start to the end.
steps=$(spoken | grep -E "^(Назад. )?Строка [0-9]+:|^Программа закончена" | sed 's/\xc2\xa0$//')
# Steps 0 to 4, F6's words at step 4, then the rest.
expected=$(printf '%s\n' "${RUN42_SAID[@]:0:5}" "Строка 10: a := n mod 10. n = 42, a = 2, s = 0" \
    "${RUN42_SAID[@]:5}")
[ "$steps" = "$expected" ] || fail "the steps were spoken so:
$steps"
pass "every step spoken once, in order"

key Tab
expect "Auto, кнопка"
pass "Tab: the focused button"

[ -z "${ORCA_TRANSCRIPT:-}" ] || spoken >"$ORCA_TRANSCRIPT"
summary
