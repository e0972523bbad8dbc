#!/usr/bin/env bash
# A blind pupil following the teacher with the real screen reader: the teacher's program shares its
# lesson on an X server of its own, driven by the teacher's keys; on the pupil's session
# (orca-session.sh) only Debian's Chromium shows the follower page, so that what Orca speaks comes
# from the page's live region and from nothing else. Each of the teacher's steps must be spoken once
# and in order, the teacher's step back and Stop too, and none while the pupil looks back; the
# pupil's own look back (PageUp, PageDown) is spoken in the page's words, and re-joining (End in
# Orca's focus mode, PageDown in its browse mode) in the teacher's.
# With "relay", the same through the school's broker: the program shares over wss through a real
# mosquitto (the test's CA, a password file, the access list of docs/relay.md), and the page it
# serves follows the room through the broker's ws listener on loopback.
# Usage: orca-follower.sh PROGRAM [relay]   (ORCA_TRANSCRIPT=FILE keeps a transcript;
# ORCA_DEBUG_DIR=DIR keeps the logs)
set -euo pipefail
PROGRAM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
RELAY=${2:-}
TESTS=$(cd "$(dirname "$0")/.." && pwd)

# A network namespace of its own, with nothing but the loopback address.
. "$(dirname "$0")/../share/own-network.sh"
own_network ORCA_FOLLOWER_NET "$0" "$@"

. "$(dirname "$0")/orca-session.sh"
trap finish_session EXIT
start_session

if [ "$ORCA_FOLLOWER_NET" = 1 ]; then
    port=8042
else
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi

# The teacher's X server, as the projector's: -noreset, as the program's windows come and go.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/teacher-display" \
    >"$work/teacher-xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/teacher-display" ] && break; sleep 0.05; done
[ -s "$work/teacher-display" ] || fail "the teacher's Xvfb did not start"
teacher_display=":$(tr -dc 0-9 <"$work/teacher-display")"
since=$EPOCHREALTIME
until DISPLAY=$teacher_display xdpyinfo >/dev/null 2>&1; do
    past 10 "$since" && fail "the teacher's Xvfb on $teacher_display does not accept connections"
    sleep 0.05
done

relay_arguments=()
if [ "$RELAY" = relay ]; then
    # mosquitto 2.0.11 listens on every address with its websockets listeners: only in a namespace
    # of the test's own.
    [ "$ORCA_FOLLOWER_NET" = 1 ] || fail "the relay's broker needs a network namespace of the test's own"
    mqtt_port=18883 wss_port=18884 ws_port=18885
    mkdir -p "$work/broker"
    (cd "$TESTS" && /usr/bin/python3 -m lessontest.relaybroker "$work/broker" $wss_port $ws_port $mqtt_port) ||
        fail "the broker's CA, certificate and files were not made"
    mosquitto -c "$work/broker/mosquitto.conf" >/dev/null 2>&1 &
    pids+=($!)
    watch $! mosquitto
    for broker_port in $mqtt_port $wss_port $ws_port; do
        since=$EPOCHREALTIME
        until (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null; do
            past 10 "$since" && fail "mosquitto does not listen on $broker_port"
            sleep 0.05
        done
    done
    relay_arguments=(--share-via="wss://teacher@127.0.0.1:$wss_port/" --password-file="$work/broker/password"
                     --ca-file="$work/broker/ca.pem")
fi

# Off the pupil's buses: the teacher's words must reach Orca through the page alone.
mkdir -p "$work/teacher-config"
DISPLAY=$teacher_display QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: \
    XDG_CONFIG_HOME=$work/teacher-config "$PROGRAM" --share="$port" "${relay_arguments[@]}" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
watch "$app" "the teacher's program"
on_teacher() { DISPLAY=$teacher_display "$@"; }
on_teacher find_window "Циклы с условием. Сумма цифр числа." 60 >"$work/teacher-window" ||
    fail "the teacher's window did not open"
teacher_window=$(cat "$work/teacher-window")
since=$EPOCHREALTIME
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    kill -0 "$app" 2>/dev/null || fail "the teacher's program ended"
    past 30 "$since" && fail "nothing listens on 127.0.0.1:$port"
    sleep 0.1
done
pass "the teacher's program shares its lesson on its own X server"

# The teacher's keys, in the lesson's window (the share's own window opens beside it).
teacher_key() {
    on_teacher xdotool windowfocus --sync "$teacher_window"
    on_teacher xdotool key --clearmodifiers "$@"
}
teacher_answer() {
    local prompt
    prompt=$(on_teacher find_window "Ввод целого числа" 20) || fail "the teacher's prompt did not open"
    on_teacher xdotool windowfocus --sync "$prompt"
    on_teacher xdotool type --delay 100 "$1"
    on_teacher xdotool key Return
}

page="http://127.0.0.1:$port/"
if [ "$RELAY" = relay ]; then
    # The room from the pupils' address the program writes once the broker has let it in.
    since=$EPOCHREALTIME
    until grep -q "Показ идёт через сервер школы" "$work/app.log"; do
        kill -0 "$app" 2>/dev/null || fail "the teacher's program ended: $(tail -c 2000 "$work/app.log")"
        past 30 "$since" && fail "the teacher's program did not connect to the broker: $(tail -c 2000 "$work/app.log")"
        sleep 0.1
    done
    room=$(grep -o 'room=teacher%2F[A-Za-z0-9_-]\{12\}' "$work/app.log" | tail -n 1)
    room=${room#room=teacher%2F}
    [ ${#room} = 12 ] || fail "no room in the pupils' address: $(tail -c 2000 "$work/app.log")"
    page+="?broker=ws%3A%2F%2F127.0.0.1%3A$ws_port%2F&room=teacher%2F$room"
    pass "the teacher's program shares through the broker, room teacher/$room"
fi
chromium_app "$page"
expect "Сумма цифр числа: урок учителя" 120
pass "the follower page loads; Orca speaks its title"

# Waits up to 20 s until the page's text, read from Chromium's accessibility tree (AT-SPI) as Orca
# reads it, holds these words: what the page shows without saying it.
cat >"$work/page-text.py" <<'PY'
import sys
import pyatspi

def texts(node, depth=0):
    if node is None or depth > 60:
        return
    try:
        if "Text" in pyatspi.listInterfaces(node):
            yield node.queryText().getText(0, -1)
        for child in node:
            yield from texts(child, depth + 1)
    except Exception:  # a node gone while it is read: the page changes under the walk
        return

desktop = pyatspi.Registry.getDesktop(0)
sys.exit(0 if any(sys.argv[1] in text for app in desktop
                  if app is not None and "chrom" in (app.name or "").lower()
                  for text in texts(app)) else 1)
PY
page_shows() {
    local since=$EPOCHREALTIME ended
    until /usr/bin/python3 "$work/page-text.py" "$1" 2>>"$work/tree.log"; do
        ended=$(gone) && fail "ended while waiting for the page to show '$1': $ended"
        past 20 "$since" && fail "the page does not show: $1"
        sleep 0.2
    done
}

# The step announcements as Orca spoke them, in order: the teacher's, and the page's own when the
# pupil looks back ("Шаг 4 из 6. ..."). The page's other words (its title, the buttons) are no step.
steps() {
    spoken | grep -E "^(Назад\. )?Строка [0-9]+:|^Шаг [0-9]+ из [0-9]+\. |^Программа закончена" |
        sed 's/\xc2\xa0$//'
}
# Each call adds the words Orca must say next, and waits up to 20 s until the steps spoken so far
# are exactly those said so far: one more, in its place, and none twice.
said=""
says() {
    local since=$EPOCHREALTIME ended took
    said+="$1"$'\n'
    until [ "$(steps)"$'\n' = "$said" ]; do
        ended=$(gone) && fail "ended while waiting for '$1': $ended"
        past 20 "$since" && fail "the steps were spoken so:
$(steps)
not so:
$said"
        sleep 0.05
    done
    took=$(seconds_since "$since")
    if (( 10#${took/./} > 10#${slowest/./} )); then slowest=$took slowest_words=$1; fi
}

# The teacher's Start, the prompt and N = 42, each said by the follower.
teacher_starts_42() {
    teacher_key F7
    says "${RUN42_SAID[0]}"
    teacher_key F8
    says "$RUN42_ASKING"
    teacher_answer "$RUN42_N"
    says "${RUN42_SAID[1]}"
}

teacher_starts_42
pass "the teacher's Start, the prompt and N = 42"
teacher_key F8
says "${RUN42_SAID[2]}"
teacher_key F8
says "${RUN42_SAID[3]}"
teacher_key F8
says "${RUN42_SAID[4]}"
teacher_key Prior
says "Назад. ${RUN42_SAID[3]}"
teacher_key F8
says "${RUN42_SAID[4]}"
teacher_key F8
says "${RUN42_SAID[5]}"
pass "the teacher's steps into the loop, and the teacher's step back"

key Prior
says "Шаг 5 из 6. ${RUN42_SAID[4]}"
key Prior
says "Шаг 4 из 6. ${RUN42_SAID[3]}"
pass "the pupil's PageUp: the step looked at, and how many there are"
teacher_key F8
page_shows "Вы смотрите шаг 4 из 7; учитель на шаге 7"
key Next
says "Шаг 5 из 7. ${RUN42_SAID[4]}"
pass "the teacher's step while the pupil looks back is not spoken; PageDown"
# In browse mode Orca keeps End for itself (the end of the line it reads): the page gets it in
# focus mode (Orca+A), as any key Orca would take.
key Insert+a
expect "Focus mode"
key End
says "${RUN42_SAID[6]}"
key Insert+a
expect "Browse mode"
pass "End (in Orca's focus mode) re-joins at the teacher's step, and says it"
key Prior
says "Шаг 6 из 7. ${RUN42_SAID[5]}"
key Next
says "${RUN42_SAID[6]}"
pass "in browse mode, PageDown to the teacher's step re-joins, and says the teacher's step"

for step in "${RUN42_SAID[@]:7}"; do
    teacher_key F8
    says "$step"
done
pass "the teacher's steps to the end"

teacher_starts_42
teacher_key ctrl+F2
says "$RUN42_STOPPED"
sleep 2
[ "$(steps)"$'\n' = "$said" ] || fail "spoken after Stop:
$(steps | tail -n +$(($(printf %s "$said" | wc -l) + 1)))"
pass "a new run, and the teacher's Stop; nothing after it"

if [ "$RELAY" = relay ]; then
    # The teacher's program vanishes: its Will, through the broker, is spoken.
    unset "watched[$app]"
    kill -KILL "$app"
    expect "Программа учителя отключилась, показан последний шаг." 20
    pass "the teacher's program killed: the broker's word that it is gone is spoken"
fi

[ -z "${ORCA_TRANSCRIPT:-}" ] || spoken >"$ORCA_TRANSCRIPT"
summary
