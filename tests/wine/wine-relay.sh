#!/usr/bin/env bash
# The Windows package relays its lesson through mosquitto under Wine: Paho and OpenSSL as shipped,
# over WebSockets and TLS to a broker with a CA, password file and access list of the test's own.
#  1. --share-via=wss://teacher@127.0.0.1:PORT/ with --password-file and --ca-file: a run with
#     N = 42 driven by keys (F7, F8, 42 in the prompt, F8 to its end) reaches a subscriber in
#     order (lesson, run, here; a run before each state, ending in it), and a pupil's Chromium
#     that opens the program's follower page with the broker (ws: on loopback) and the room follows
#     it to its last step; the room is the one in the pupils' address the program writes; a late
#     subscriber's retained run is whole; closing the window says gone (the pupil's page too) and
#     clears the room.
#  2. The package unpacked into a Cyrillic folder, no --ca-file: the broker's certificate is
#     checked against ca-certificates.crt beside the program (the test's CA added to it), the room
#     is published; the broker killed and started again: the program publishes the room again.
# Everything runs in a network namespace of the test's own, with only its loopback address.
# Usage: wine-relay.sh ZIP X11-CLOSE
#   WINE_RELAY_SHOT=FILE keeps a screenshot of the whole screen at a failure.
set -euo pipefail
if [ -z "${WINE_RELAY_NETNS:-}" ]; then
    namespace=(unshare --net)
    [ "$(id -u)" = 0 ] || namespace=(unshare --map-root-user --net)
    exec "${namespace[@]}" env WINE_RELAY_NETNS=1 "$0" "$@"
fi
ip link set lo up

zip=$(realpath "$1") CLOSE=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
mqtt_port=18883 wss_port=18884 ws_port=18885 share_port=8421
work=$(mktemp -d)
app="" xvfb="" broker="" watcher="" pupil_pid=""
finish() {
    if [ -n "$pupil_pid" ]; then
        # The end of its questions ends the pupil, and it closes Chromium and its driver itself; a
        # signal would leave both running.
        exec 5>&- 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$pupil_pid" 2>/dev/null || break; sleep 0.1; done
        kill "$pupil_pid" 2>/dev/null || true
        wait "$pupil_pid" 2>/dev/null || true
    fi
    [ -z "$app" ] || kill "$app" 2>/dev/null || true
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    for pid in $watcher $broker; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    ! declare -F stop_xvfb >/dev/null || stop_xvfb || true
    rm -rf "$work"
}
trap finish EXIT
passed=0
fail() {
    [ -n "${WINE_RELAY_SHOT:-}" ] && import -window root "$WINE_RELAY_SHOT" 2>/dev/null
    echo "FAIL: $*"
    [ -s "$work/app.log" ] && { echo "--- program:"; grep -a -v -E '^qt\.|^ |^[{}]|^$' "$work/app.log" | sed -n 1,40p; }
    [ -s "$work/pupil.log" ] && { echo "--- pupil:"; sed -n 1,20p "$work/pupil.log"; }
    [ -s "$work/mosquitto.log" ] && { echo "--- broker:"; tail -n 20 "$work/mosquitto.log"; }
    exit 1
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }

# The broker's CA, its certificate for 127.0.0.1, the teacher's password, the access list.
(
    cd "$work"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Lesson test CA" -keyout ca.key -out ca.pem
    openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr
    echo "subjectAltName=IP:127.0.0.1,DNS:localhost" >san.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext \
        -out server.pem
    mosquitto_passwd -c -b passwd teacher lesson-secret
    (umask 077 && echo lesson-secret >password)
    # Anonymous clients read every room (and the test's probe is theirs); a teacher writes in rooms
    # of their own name.
    printf '%s\n' "topic read digit-sum-lesson/#" "topic readwrite test-probe" \
        "pattern readwrite digit-sum-lesson/%u/#" >acl
) >"$work/credentials.log" 2>&1 || fail "the test's CA and password: $(tail -n 5 "$work/credentials.log")"
# Debian 12's mosquitto: an ordinary listener beside the websockets one, for the subscribers; the
# teacher's over TLS, and the pupil's plain (a browser would not know the test's CA).
cat >"$work/mosquitto.conf" <<EOF
user root
persistence false
per_listener_settings false
allow_anonymous true
password_file $work/passwd
acl_file $work/acl
log_dest file $work/mosquitto.log
listener $mqtt_port 127.0.0.1
listener $wss_port
protocol websockets
cafile $work/ca.pem
certfile $work/server.pem
keyfile $work/server.key
listener $ws_port
protocol websockets
EOF
start_broker() {
    mosquitto -c "$work/mosquitto.conf" >/dev/null 2>&1 &
    broker=$!
    for _ in $(seq 200); do
        (exec 3<>/dev/tcp/127.0.0.1/$mqtt_port) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/$wss_port) 2>/dev/null &&
            (exec 3<>/dev/tcp/127.0.0.1/$ws_port) 2>/dev/null && return 0
        kill -0 "$broker" 2>/dev/null || fail "mosquitto ended"
        sleep 0.05
    done
    fail "mosquitto does not listen"
}
kill_broker() { kill -KILL "$broker"; wait "$broker" 2>/dev/null || true; broker=""; }
# A subscriber to every room, recording each message as retained, topic, payload (one a line);
# subscribed once a probe of the test's own reaches it.
subscribe() { # LOG
    mosquitto_sub -h 127.0.0.1 -p $mqtt_port -q 1 -t 'digit-sum-lesson/#' -t test-probe -F '%r	%t	%p' \
        >"$1" 2>/dev/null &
    watcher=$!
    for _ in $(seq 100); do
        mosquitto_pub -h 127.0.0.1 -p $mqtt_port -q 1 -t test-probe -m probe 2>/dev/null || true
        grep -q '	test-probe	' "$1" && return 0
        sleep 0.1
    done
    fail "the subscriber did not subscribe"
}
unsubscribe() { kill "$watcher" 2>/dev/null || true; wait "$watcher" 2>/dev/null || true; watcher=""; }
# What the feed's checks (tests/share/relay.py) say of a subscriber's log: FEED LOG ARGUMENT...
feed() { /usr/bin/python3 "$here/wine-relay-feed.py" "$@"; }

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
window_class='^digit-sum-lesson.exe$'
. "$here/../x11/xvfb.sh"
start_xvfb
start_broker

wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(tail -n 5 "$work/wineboot.log")"
mkdir "$work/usb"
(cd "$work/usb" && unzip -q "$zip")
exe=$(ls "$work"/usb/*/digit-sum-lesson.exe)
title="Циклы с условием. Сумма цифр числа."
press() { # WINDOW KEY...
    local window=$1
    shift
    xdotool windowfocus --sync "$window"
    xdotool key --delay 150 "$@"
}
# The room in the pupils' address the program wrote last, waited for up to $1 seconds.
room_said() {
    for _ in $(seq $(($1 * 10))); do
        room=$(grep -a -o 'room=teacher%2F[A-Za-z0-9_-]\{12\}' "$work/app.log" | tail -n 1 | sed 's/.*%2F//')
        [ -n "$room" ] && return 0
        kill -0 "$app" 2>/dev/null || fail "the program ended"
        sleep 0.1
    done
    return 1
}
# Waits up to $2 seconds until the subscriber's log $1 satisfies the feed check $3...
wait_feed() {
    local log=$1 seconds=$2
    shift 2
    for _ in $(seq $((seconds * 10))); do
        feed "$@" "$log" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    feed "$@" "$log" || true
    return 1
}

# 1. The CA file and password file named, the run by keys.
subscribe "$work/sub-run"
wine "$exe" --share=$share_port "--share-via=wss://teacher@127.0.0.1:$wss_port/" \
    "--password-file=$(winepath -w "$work/password")" "--ca-file=$(winepath -w "$work/ca.pem")" >"$work/app.log" 2>&1 &
app=$!
window=$(find_window "$title" 60) || fail "no window titled '$title'"
room_said 60 || fail "the program did not say it shares through the broker"
wait_feed "$work/sub-run" 20 opened "$room" || fail "lesson, run and here in room $room"
pass "the program connects over wss with the CA and password files, room teacher/$room"

# The pupil: the program's own follower page, through the broker.
mkfifo "$work/ask" "$work/answer"
/usr/bin/python3 "$here/wine-relay-pupil.py" \
    "http://127.0.0.1:$share_port/?broker=ws%3A%2F%2F127.0.0.1%3A$ws_port%2F&room=teacher%2F$room" 20 \
    <"$work/ask" >"$work/answer" 2>"$work/pupil.log" &
pupil_pid=$!
exec 5>"$work/ask" 6<"$work/answer"
read -r -t 90 started <&6 || fail "the pupil's Chromium did not start"
[ "${started%% *}" = ok ] || fail "the pupil: $started"
sees() {
    local answer
    echo "$1" >&5
    read -r -t 60 answer <&6 || fail "$2: the pupil did not answer"
    [ "${answer%% *}" = ok ] || fail "$2: the pupil sees ${answer#no }"
}

press "$window" F7 F8
prompt=$(find_window "Ввод целого числа" 60) || fail "F8 did not open the prompt"
xdotool windowfocus --sync "$prompt"
xdotool type --delay 100 42
xdotool key Return
wait_feed "$work/sub-run" 20 shown n 42 || fail "42 in the prompt did not reach the broker"
sees "shows $(feed last "$work/sub-run")" "42 in the prompt"
for _ in $(seq 40); do
    feed ended "$work/sub-run" >/dev/null 2>&1 && break
    count=$(feed count "$work/sub-run")
    press "$window" F8
    wait_feed "$work/sub-run" 20 more "$count" || fail "F8 after state $count did not reach the broker"
    sees "shows $(feed last "$work/sub-run")" "F8 after state $count"
done
feed run "$room" "$work/sub-run" || fail "the run of 42"
pass "the run of 42 by keys reaches the broker in order, a run before each state, the sum 6"
sees "screen Введите N: 42\\nСумма цифр = 6" "the run's end"
pass "the pupil's page follows each step through the broker, to the sum 6 on its screen"

timeout 10 mosquitto_sub -h 127.0.0.1 -p $mqtt_port -q 1 -t "digit-sum-lesson/teacher/$room/#" \
    -F '%r	%t	%p' -W 2 >"$work/sub-late" 2>/dev/null || true
feed late "$room" "$work/sub-run" "$work/sub-late" || fail "the late subscriber"
pass "a late subscriber gets the lesson, here and the run whole from the retained messages"

"$CLOSE" "$window" || fail "could not send WM_DELETE_WINDOW"
expect_exit 10 "closing the window"
wait_feed "$work/sub-run" 10 cleared "$room" || fail "closing the window: gone and the room cleared"
sees "status отключилась" "the program closed"
unsubscribe
timeout 10 mosquitto_sub -h 127.0.0.1 -p $mqtt_port -q 1 -t "digit-sum-lesson/teacher/$room/#" \
    -F '%r	%t	%p' -W 2 >"$work/sub-after" 2>/dev/null || true
[ ! -s "$work/sub-after" ] || fail "the closed room still holds: $(cut -f2 "$work/sub-after")"
pass "closing the window says gone and clears the room"

# 2. The bundle beside the program, in a folder a Windows user may well have (the ANSI code page
# cannot name it); the broker restarted.
folder="$work/Флешка учителя"
mkdir "$folder"
(cd "$folder" && unzip -q "$zip")
exe=$(ls "$folder"/*/digit-sum-lesson.exe)
bundle=$(dirname "$exe")/ca-certificates.crt
grep -q 'BEGIN CERTIFICATE' "$bundle" || fail "no CA bundle beside the program"
cat "$work/ca.pem" >>"$bundle"
subscribe "$work/sub-bundle"
: >"$work/app.log"
wine "$exe" "--share-via=wss://teacher@127.0.0.1:$wss_port/" "--password-file=$(winepath -w "$work/password")" \
    >"$work/app.log" 2>&1 &
app=$!
window=$(find_window "$title" 60) || fail "no window titled '$title' (from the Cyrillic folder)"
room_said 60 || fail "without --ca-file the program did not connect (the bundle beside it unread)"
wait_feed "$work/sub-bundle" 20 opened "$room" || fail "lesson, run and here in room $room"
pass "without --ca-file the certificate is checked against the bundle beside the program"

unsubscribe
kill_broker
start_broker
subscribe "$work/sub-again"
# The program may publish before the subscriber subscribes: the retained messages then come in
# the broker's order.
wait_feed "$work/sub-again" 60 holds "$room" || fail "the room again after the broker's restart"
press "$window" F7
wait_feed "$work/sub-again" 20 more 0 || fail "F7 after the broker's restart"
pass "the broker restarted: the program publishes the room again, and F7 reaches it"

"$CLOSE" "$window" || fail "could not send WM_DELETE_WINDOW"
expect_exit 10 "closing the window"
echo "$passed passed, 0 failed"
