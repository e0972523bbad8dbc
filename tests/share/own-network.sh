# Runs the test that sources it again in a network namespace of its own, with nothing but the
# loopback address: the teacher's program listens on every address it has, and any port is free
# there. Root makes the namespace directly; another user through a user namespace, where the
# system allows one; elsewhere the test runs as it is, and says so.
# Usage: own_network MARKER "$0" "$@"   (MARKER: an environment variable naming this test's run)
own_network() {
    local marker=$1
    shift
    if [ -z "${!marker:-}" ]; then
        export "$marker"=1
        if [ "$(id -u)" = 0 ]; then
            exec unshare --net -- "$@"
        elif unshare --user --map-root-user --net true 2>/dev/null; then
            exec unshare --user --map-root-user --net -- "$@"
        fi
        export "$marker"=shared
        echo "note: no private network namespace here; the program listens on this computer's addresses"
    fi
    if [ "${!marker}" = 1 ]; then
        ip link set lo up || { echo "FAIL: no loopback address in the private network namespace"; exit 1; }
    fi
}
