# A private X server for a test, the program's windows on it, and the program's end. Source it;
# needs `work` (a scratch folder), `fail` and `pass` defined, and the program's process in `app`. start_xvfb starts it, sets DISPLAY and leaves its process id
# in `xvfb` (XVFB_SCREEN sets its screen, 1280x1024x24 by default). The tools read and print the Russian titles in UTF-8, whatever locale the caller has.
window_class=${window_class:-'^digit-sum-lesson$'}

start_xvfb() {
    # -displayfd: the server takes the first free display and says which once it is ready.
    # -noreset: it does not reset itself each time its last client leaves (as between two starts
    # of the program), when a client that connects just then is turned away.
    # A server started before left its display's number: gone first, or it would be read as this
    # one's before the new server has opened the file.
    rm -f "$work/display"
    Xvfb -displayfd 3 -noreset -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    # Generous limits: on a machine busy with builds, the server takes its time to start.
    for _ in $(seq 600); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(head -c 300 "$work/xvfb.log")"
    # The display it names is its own: it holds the display's socket for as long as it lives.
    export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
    for _ in $(seq 200); do
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb on $DISPLAY ended: $(head -c 300 "$work/xvfb.log")"
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    fail "Xvfb on $DISPLAY does not accept connections"
}

# Ends the server and waits until it has gone, so that the next test never meets it going away.
stop_xvfb() {
    [ -n "${xvfb:-}" ] || return 0
    kill -TERM "$xvfb" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
}

# The title a window manager shows: _NET_WM_NAME, which is UTF-8 in any locale.
net_wm_name() {
    LC_ALL=C.UTF-8 xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null |
        sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

# A visible window of class $window_class with exactly this title: its id. Found by its class and
# checked by _NET_WM_NAME, since the legacy WM_NAME that `xdotool --name` reads depends on the
# program's locale. find_window waits for it, up to $2 seconds (default 30).
visible_window() {
    local id
    for id in $(xdotool search --onlyvisible --class "$window_class" 2>/dev/null || true); do
        [ "$(net_wm_name "$id")" = "$1" ] && { echo "$id"; return 0; }
    done
    return 1
}
find_window() {
    for _ in $(seq $((${2:-30} * 20))); do
        visible_window "$1" && return 0
        sleep 0.05
    done
    return 1
}

# Starts openbox and waits until it manages the screen; leaves its process id in `wm`.
start_window_manager() {
    openbox >"$work/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 400); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    fail "openbox did not start"
}

# The client area of $window, as "WIDTHxHEIGHT"; expect_client waits up to 10 s for this size.
client() { xwininfo -id "$window" | awk '/^  Width:/{w=$2} /^  Height:/{h=$2} END{print w "x" h}'; }
expect_client() {
    for _ in $(seq 200); do [ "$(client)" = "$1" ] && return 0; sleep 0.05; done
    fail "$2: client area $(client), not $1"
}

# Waits up to $1 seconds for the program to end; fails unless it ends with exit code 0.
expect_exit() {
    local limit=$1 what=$2 steps
    steps=$(awk -v s="$limit" 'BEGIN { print int(s * 50) }')
    for _ in $(seq "$steps"); do kill -0 "$app" 2>/dev/null || break; sleep 0.02; done
    kill -0 "$app" 2>/dev/null && fail "$what: still running after $limit s"
    local code=0
    wait "$app" || code=$?
    app=""
    [ "$code" = 0 ] || fail "$what: exit code $code"
    pass "$what: ended within $limit s with exit code 0"
}
