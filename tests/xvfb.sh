# A private X server for a test. Source it; needs `work` (a scratch folder) and `fail` defined.
# start_xvfb starts it, sets DISPLAY and leaves its process id in `xvfb`.
start_xvfb() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    # Generous limits: on a machine busy with builds, the server takes its time to start.
    for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$work/display")"
}
