# A private X server for a test, and the program's windows on it. Source it; needs `work` (a
# scratch folder) and `fail` defined. start_xvfb starts it, sets DISPLAY and leaves its process id
# in `xvfb`. The tools read and print the Russian titles in UTF-8, whatever locale the caller has.
window_class=${window_class:-'^digit-sum-lesson$'}

start_xvfb() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    # Generous limits: on a machine busy with builds, the server takes its time to start.
    for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$work/display")"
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
