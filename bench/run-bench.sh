#!/usr/bin/env bash
# Prints the lesson's performance figures on a real X server (Xvfb).
# Usage: run-bench.sh BUILD-DIR [RUNS]    (make bench builds BUILD-DIR in Release first)
set -euo pipefail
# A network namespace of its own, the X server in it too: F4 shares the lesson, which listens on
# every address the program has (here the loopback one alone). The X server must be the
# namespace's own: its clients reach it by an abstract socket, which is the namespace's, and not
# by /tmp/.X11-unix, where an X server in another namespace may hold the same display number.
if [ -z "${RUN_BENCH_NET:-}" ]; then
    export RUN_BENCH_NET=1
    if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
        exec unshare --net -- "$0" "$@"
    elif unshare --user --map-root-user --net true 2>/dev/null; then
        exec unshare --user --map-root-user --net -- "$0" "$@"
    fi
    export RUN_BENCH_NET=shared
    echo "note: no private network namespace here; the share listens on this computer's addresses"
fi
[ "$RUN_BENCH_NET" = 1 ] && ip link set lo up
build=$1
runs=${2:-21}
PROGRAM=$build/digit-sum-lesson
CLOSE=""
. "$(dirname "$0")/../tests/x11/x11-common.sh"
start_xvfb

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# CPU time of all the program's threads so far, in seconds.
cpu_seconds() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.4f", ns / 1e9 }'
}

echo "Start-up: $runs runs each, the program and the reference windows alternating"
: >"$work/startup"
for _ in $(seq "$runs"); do
    read -r pms prss pcpu < <("$build/bench/firstpaint" "$PROGRAM" 2>/dev/null)
    read -r rms rrss rcpu < <("$build/bench/firstpaint" "$build/bench/reference" 2>/dev/null)
    read -r fms frss fcpu < <("$build/bench/firstpaint" "$build/bench/reference" --design-fonts 2>/dev/null)
    echo "$pms $prss $rms $rrss $fms $pcpu $rcpu $frss $fcpu" >>"$work/startup"
done
p_ms=$(awk '{ print $1 }' "$work/startup" | median)
r_ms=$(awk '{ print $3 }' "$work/startup" | median)
p_rss=$(awk '{ print $2 }' "$work/startup" | median)
r_rss=$(awk '{ print $4 }' "$work/startup" | median)
ratio_ms=$(awk '{ print $1 / $3 }' "$work/startup" | median)
ratio_rss=$(awk '{ print $2 / $4 }' "$work/startup" | median)
f_ms=$(awk '{ print $5 }' "$work/startup" | median)
ratio_fonts=$(awk '{ print $1 / $5 }' "$work/startup" | median)
spread_fonts=$(awk '{ print $1 / $5 }' "$work/startup" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f..%.2f", lo, hi }')
f_rss=$(awk '{ print $8 }' "$work/startup" | median)
ratio_rss_fonts=$(awk '{ print $2 / $8 }' "$work/startup" | median)
f_cpu=$(awk '{ print $9 }' "$work/startup" | median)
p_cpu=$(awk '{ print $6 }' "$work/startup" | median)
r_cpu=$(awk '{ print $7 }' "$work/startup" | median)

echo "F4 to the share's window: $runs runs"
# Without the module beside it, F4 would time the window that says sharing is not installed.
[ -f "$build/digit-sum-lesson-share.so" ] || fail "no share module beside $PROGRAM"
: >"$work/f4"
for _ in $(seq "$runs"); do
    "$build/bench/firstpaint" --f4 "$PROGRAM" 2>/dev/null >>"$work/f4" || fail "F4 opened no share window"
done
f4_ms=$(median <"$work/f4")
f4_max=$(sort -g "$work/f4" | tail -n1)

echo "Instructions to first frame and idle (callgrind): the program and the same-fonts reference"
# Counted, not timed: the same figure on a busy machine as on a quiet one. Each runs until it idles
# (30 s under valgrind is ample), then its count so far is dumped.
instructions() {
    local out=$work/callgrind.$1
    shift
    QT_QPA_PLATFORM=xcb valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 30
    callgrind_control -d "$pid" >/dev/null 2>&1 || true
    sleep 3
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    sed -n 's/^summary: //p' "$out".1 2>/dev/null | head -n1
}
p_ins=$(instructions program "$PROGRAM")
f_ins=$(instructions reference "$build/bench/reference" --design-fonts)
ratio_ins=$(awk -v p="$p_ins" -v f="$f_ins" 'BEGIN { if (f > 0) printf "%.3f", p / f; else print "n/a" }')

echo "Idle and automatic stepping: CPU time over 10 s each"
start_app
sleep 1
before=$(cpu_seconds "$app"); sleep 10; after=$(cpu_seconds "$app")
idle=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", b - a }')
press F9
prompt=$(find_window "Ввод целого числа") || fail "the prompt did not open"
xdotool windowfocus "$prompt"
xdotool key --delay 30 2 1 4 7 4 8 3 6 4 7 Return
sleep 0.5
before=$(cpu_seconds "$app"); sleep 10; after=$(cpu_seconds "$app")
automatic=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", b - a }')
kill "$app"; wait "$app" 2>/dev/null || true; app=""

echo "A step in the loop, and the cadence of automatic stepping"
QT_QPA_PLATFORM=xcb "$build/bench/bench_step" -median 7 >"$work/step.txt" 2>&1 || { cat "$work/step.txt"; fail "bench_step failed"; }
qbench=$(awk '/msecs per iteration/ { print $1; exit }' "$work/step.txt")
read -r step_median step_p95 < <(awk '/^STEP/ { print $3 / 1000, $5 / 1000 }' "$work/step.txt")
read -r cad_median cad_min cad_max < <(awk '/^CADENCE/ { print $3, $5, $7 }' "$work/step.txt")
# The same step in instructions (callgrind), which the machine's load does not move, beside the
# figure measured so on this project's own machine before the window painted one record of the
# lesson, changed parts only (commit 2689e53, Debian 12's Qt 6.4, 40 steps).
step_ins_before=1114173
QT_QPA_PLATFORM=xcb "$build/bench/bench_step" stepInTheLoop -callgrind -iterations 40 >"$work/step-ins.txt" 2>&1 ||
    { cat "$work/step-ins.txt"; fail "bench_step under callgrind failed"; }
step_ins=$(awk '/instruction reads per iteration/ { gsub(",", "", $1); printf "%d", $1; exit }' "$work/step-ins.txt")

verdict() { awk "BEGIN { exit !($1) }" && echo "met" || echo "MISSED"; }
echo
printf '| %-44s | %-30s | %-18s | %-6s |\n' "Figure" "Measured" "Target" "Result"
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "$(printf -- '-%.0s' {1..32})" "$(printf -- '-%.0s' {1..20})" "$(printf -- '-%.0s' {1..8})"
row() { printf '| %-44s | %-30s | %-18s | %-6s |\n' "$1" "$2" "$3" "$4"; }
row "Start-up to first frame, median (program)" "$p_ms ms" "" ""
row "Start-up to first frame, median (reference)" "$r_ms ms" "" ""
row "Start-up, median of pairwise ratios" "$ratio_ms" "<= 1.10" "$(verdict "$ratio_ms <= 1.10")"
row "  CPU time to first frame (program / ref.)" "$p_cpu / $r_cpu ms" "" ""
row "Same-fonts reference, median (CPU)" "$f_ms ms ($f_cpu ms)" "" ""
row "Start-up / same-fonts reference (spread)" "$ratio_fonts ($spread_fonts)" "<= 1.05" "$(verdict "$ratio_fonts <= 1.05")"
row "Instructions to idle, program / same-fonts" "$p_ins / $f_ins: $ratio_ins" "" ""
row "Peak RSS, median (program / reference)" "$p_rss / $r_rss KiB" "" ""
row "Peak RSS, median of pairwise ratios" "$ratio_rss" "<= 1.10" "$(verdict "$ratio_rss <= 1.10")"
row "Peak RSS / same-fonts reference" "$p_rss / $f_rss KiB: $ratio_rss_fonts" "<= 1.03" "$(verdict "$ratio_rss_fonts <= 1.03")"
row "F4 to the share's window, median (max)" "$f4_ms ($f4_max) ms" "<= 300 ms" "$(verdict "$f4_ms <= 300")"
row "CPU time, 10 s idle" "$idle s" "0.00 s" "$(verdict "$idle < 0.005")"
row "CPU time, 10 s of automatic stepping" "$automatic s" "< 0.05 s" "$(verdict "$automatic < 0.05")"
row "Step in the loop + repaint, QBENCHMARK" "$qbench ms" "" ""
row "Step in the loop + repaint, median / p95" "$step_median / $step_p95 ms" "< 1 ms median" "$(verdict "$step_median < 1")"
row "Instructions per step in the loop (before)" "$step_ins ($step_ins_before)" "<= before (+2 %)" "$(verdict "$step_ins <= $step_ins_before * 1.02")"
row "Automatic cadence, median (min..max)" "$cad_median ($cad_min..$cad_max) ms" "1000..1005, >=1000" "$(verdict "$cad_median >= 1000 && $cad_median <= 1005 && $cad_min >= 1000")"
echo
met=$( { verdict "$ratio_ms <= 1.10"; verdict "$ratio_rss <= 1.10"; verdict "$ratio_fonts <= 1.05"; verdict "$ratio_rss_fonts <= 1.03"; verdict "$f4_ms <= 300"; verdict "$idle < 0.005"; verdict "$automatic < 0.05"; verdict "$step_median < 1"; verdict "$step_ins <= $step_ins_before * 1.02"; verdict "$cad_median >= 1000 && $cad_median <= 1005 && $cad_min >= 1000"; } | grep -c '^met$' || true)
echo "SUMMARY: $met of 10 targets met; start-up ${ratio_ms}x the reference, ${ratio_fonts}x the same-fonts one, step ${step_median} ms (${step_ins} instructions, ${step_ins_before} before), cadence ${cad_median} ms, F4 ${f4_ms} ms, idle ${idle} s CPU"
