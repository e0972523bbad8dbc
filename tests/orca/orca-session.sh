# A private desktop session with the real screen reader, for a test to drive by keys: an X server
# with a window manager, a D-Bus session and accessibility bus, speech-dispatcher (its dummy voice,
# sound sent nowhere) and Orca, whose debug output tells what it speaks. Source it from the test
# script before anything else, with the script's arguments: "$@".
#
# Orca ends, or refuses to start beside, any other Orca of the same user it can see, and another
# test may run one at the same time: each test gets a PID namespace of its own (with its own /proc),
# in which its Orca is the only one. As root directly; as another user inside a user namespace of
# its own, where the kernel allows that. Ending the namespace's first process ends everything in it.
if [ -z "${ORCA_SESSION_PRIVATE:-}" ]; then
    export ORCA_SESSION_PRIVATE=1
    if [ "$(id -u)" = 0 ]; then
        # In the Debian 13 build root (a chroot), / is no mount whose propagation unshare could make
        # private; the root's mounts are private already (scripts/build-root).
        propagation=()
        [ "${LESSON_BUILD_ROOT:-/}" = / ] || propagation=(--propagation unchanged)
        exec unshare --pid --fork --mount-proc "${propagation[@]}" --kill-child -- "$0" "$@"
    elif unshare --user --map-root-user true 2>/dev/null; then
        exec unshare --user --map-root-user --pid --fork --mount-proc --kill-child -- "$0" "$@"
    fi
    echo "note: no private PID namespace here; no other Orca of this user may run meanwhile"
fi

# The run with N = 42 by hand, each step's words as the program gives them (RUN42_SAID, RUN42_N).
. "$(dirname "${BASH_SOURCE[0]}")/../fixtures/run-42.sh"

work=$(mktemp -d)
pids=()
# Ends the session's processes; call it from the test's EXIT trap.
finish_session() {
    local pid
    # Children first (Orca under `script`), while their parents are there to reap them: a process
    # left to init may stay a zombie for a long while, and the next test's Orca (outside a private
    # namespace) counts it as another Orca and refuses to start.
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
# Waits up to 5 s until no Orca of this user is left, a zombie included (Orca counts those too).
orca_gone() {
    for _ in $(seq 100); do pgrep -u "$(id -u)" -x orca >/dev/null || return 0; sleep 0.05; done
    return 1
}
# Orca's debug lines read: SPEECH OUTPUT: 'the words' {'established': False}
spoken() {
    grep -a -F "SPEECH OUTPUT: '" "$work/orca.log" 2>/dev/null |
        sed -n "s/.*SPEECH OUTPUT: '\(.*\)' *{'established.*/\1/p" | tr -d '\r'
}
passed=0
began=$EPOCHREALTIME
# Seconds since $1 (from $EPOCHREALTIME), to a tenth.
seconds_since() {
    local us=$((${EPOCHREALTIME/./} - ${1/./}))
    printf '%d.%d' $((us / 1000000)) $((us % 1000000 / 100000))
}
fail() {
    echo "FAIL: $*"
    # Enough to tell a slow machine from a stuck screen reader: the load, when Orca last wrote
    # anything, and whether its event queue overflowed (it drops events then).
    echo "--- $(seconds_since "$began") s into the test; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ -s "$work/orca.log" ]; then
        echo "--- Orca's last words in its log, at $(date +%T.%N | cut -c1-12):"
        grep -a -E '^[0-9:.]{15} - ' "$work/orca.log" | tail -n 5 | cut -c1-160
        grep -a -c -E 'EVENT MANAGER: (FLOOD|DELUGE)' "$work/orca.log" | sed 's/^/--- Orca queue overflows: /'
    fi
    echo "--- spoken:"; spoken | sed -n '1,80p'
    [ -s "$work/app.log" ] && { echo "--- program:"; sed -n 1,20p "$work/app.log"; }
    exit 1
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
# The processes a wait for words depends on (Orca; the program once started): one that has ended
# fails the wait at once, instead of when its time is up, and says which.
# watch PID NAME adds one.
declare -A watched=()
watch() { watched[$1]=$2; }
gone() {
    local pid
    for pid in "${!watched[@]}"; do
        kill -0 "$pid" 2>/dev/null || { echo "${watched[$pid]}"; return 0; }
    done
    return 1
}
# The longest a wait for words took, for the summary: how near a busy machine came to the limits.
slowest=0 slowest_words=

# Words are matched as they stand.
count() { spoken | grep -c -F -- "$1" || true; }
# Whether $1 seconds have passed since $2 (from $EPOCHREALTIME): waits are measured by the clock,
# as each look at Orca's log takes longer the longer the log grows.
past() { (( ${EPOCHREALTIME/./} - ${2/./} > $1 * 1000000 )); }
# Waits up to $2 seconds (default 20) until the words have been spoken $3 times (default once).
heard() {
    local words=$1 seconds=${2:-20} times=${3:-1} since=$EPOCHREALTIME ended took
    until [ "$(count "$words")" -ge "$times" ]; do
        ended=$(gone) && fail "ended while waiting for '$words': $ended"
        past "$seconds" "$since" && return 1
        sleep 0.05
    done
    took=$(seconds_since "$since")
    if (( 10#${took/./} > 10#${slowest/./} )); then slowest=$took slowest_words=$words; fi
}
expect() { heard "$@" || fail "not spoken within ${2:-20} s: $1"; }
# The last line of a test.
summary() {
    echo "slowest words: $slowest s, '$slowest_words'"
    echo "$passed passed, 0 failed"
}
key() { xdotool key --clearmodifiers "$@"; }

# The same in every edition: from line 6 with n = 42, F8 three times into the loop (steps 2 to 4),
# then F6 says where the lesson is.
into_the_loop() {
    key F8
    expect "${RUN42_SAID[2]}"
    key F8
    expect "${RUN42_SAID[3]}"
    key F8
    expect "${RUN42_SAID[4]}"
    pass "F8 through the loop"

    key F6
    expect "Строка 10: a := n mod 10. n = 42, a = 2, s = 0"
    pass "F6: where the lesson is"
}

# Debian's Chromium showing the page at $1 as a window of its own (no address bar to take the
# focus), with its accessibility on for Orca; its id joins the session's processes.
chromium_app() {
    local flags=(--user-data-dir="$work/chromium" --no-first-run --no-default-browser-check
        --password-store=basic --disable-background-networking --disable-component-update
        --disable-sync --disable-default-apps --disable-quic --window-position=0,0
        --window-size=1200,900 --force-device-scale-factor=1 --force-renderer-accessibility)
    # Chromium's sandbox refuses to run as root.
    [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
    # No offer to translate the Russian page, which Orca would read out over the lesson.
    mkdir -p "$work/chromium/Default"
    echo '{"translate": {"enabled": false}, "intl": {"accept_languages": "ru,en-US,en"}}' \
        >"$work/chromium/Default/Preferences"
    chromium "${flags[@]}" --app="$1" >"$work/chromium.log" 2>&1 &
    pids+=($!)
}

# Debian's Firefox ESR showing the page at $1, kiosk (no toolbar to take the focus), with a fresh
# profile and its accessibility on for Orca; its id joins the session's processes.
firefox_app() {
    local profile=$work/firefox
    mkdir -p "$profile"
    # A first start with nothing of its own to say over the lesson: no welcome or default-browser
    # question, no restored session, no hidden New Tab page loaded beside it (Orca says "Finished
    # loading New Tab"), no offer to translate the Russian page; and nothing fetched
    # from outside (updates, add-ons, safe browsing, telemetry), which only slows a busy machine.
    cat >"$profile/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.newtab.preload", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.translations.enable", false);
user_pref("browser.translations.automaticallyPopup", false);
user_pref("intl.accept_languages", "ru,en-US,en");
user_pref("app.update.auto", false);
user_pref("app.update.disabledForTesting", true);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("media.gmp-manager.updateEnabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.search.update", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
PREFS
    # GNOME_ACCESSIBILITY: Firefox builds its accessibility tree from the start, not only once it
    # has asked the accessibility bus whether a screen reader is there.
    GNOME_ACCESSIBILITY=1 MOZ_CRASHREPORTER_DISABLE=1 firefox-esr --no-remote --profile "$profile" \
        --kiosk "$1" >"$work/firefox.log" 2>&1 &
    pids+=($!)
}

# Waits up to 30 s until the command $3... succeeds, failing at once if the process $2 that should
# make it so ends first; $1 names what is awaited.
ready() {
    local what=$1 pid=$2 since=$EPOCHREALTIME
    shift 2
    until "$@" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || fail "$what ended before it was ready"
        past 30 "$since" && fail "$what not ready within 30 s"
        sleep 0.05
    done
}
# Whether the session's accessibility bus launcher has its name on the session bus.
a11y_bus_up() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q true
}

# Starts everything up to Orca's greeting.
start_session() {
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

    . "$(dirname "${BASH_SOURCE[0]}")/../x11/xvfb.sh"
    start_xvfb

    dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do [ -s "$work/bus" ] && break; sleep 0.05; done
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no D-Bus session"

    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
    pids+=($!)
    local launcher=$!
    # The program's window must meet a window manager, which gives it the focus.
    start_window_manager
    pids+=("$wm")
    speech-dispatcher --run-single --timeout 0 --config-dir "$XDG_CONFIG_HOME/speech-dispatcher" \
        --communication-method unix_socket --socket-path default >"$work/speechd.log" 2>&1 &
    pids+=($!)
    local speechd=$!
    # Orca starts only once both are there. Sooner, on a busy machine, it finds no speech-dispatcher
    # and starts one of its own (this one then exits, "already running"), or has D-Bus start a
    # second accessibility bus launcher beside this one.
    ready "the accessibility bus" "$launcher" a11y_bus_up
    ready "speech-dispatcher" "$speechd" test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
    # Orca writes its debug output in blocks to a file; on a terminal, line by line. Not "--replace":
    # it would end every other Orca of this user it can see, and its clean-up alarm, two seconds
    # later, writes to the debug output from a signal handler, which fails in the middle of
    # whatever Orca is saying then (Orca 48 drops that event). Another Orca running stops this one
    # at once. An Orca of a test that has just ended may take a moment to go.
    orca_gone || fail "another Orca of this user is running; one at a time"
    script -q -f -c "orca --disable braille --disable braille-monitor --user-prefs $work/orca --debug-file=/dev/stdout" \
        "$work/orca.log" >/dev/null 2>&1 &
    pids+=($!)
    watch $! Orca

    if [ -n "${ORCA_DEBUG_DIR:-}" ]; then
        local a11y
        a11y=$(dbus-send --session --dest=org.a11y.Bus --print-reply=literal /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
        dbus-monitor --address "$a11y" >"$work/a11y-monitor.log" 2>&1 &
        pids+=($!)
    fi
    expect "Screen reader on" 30
    pass "Orca speaks through speech-dispatcher"
}
