#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's idle cost with sound on: qel under a virtual X server with a window manager, its audio
# stream going to a private PulseAudio server's null sink, measured at the monitor's prompt, then paused
# (Ctrl+P), then minimised, each for a measuring span. The figure is the share of one core that all of
# qel's threads take (their run time in /proc/PID/task/*/schedstat over wall time); the lines after it give each
# thread's ticks, and how many times each woke (voluntary + involuntary context switches).
# Then, with BARE (build/bench/bare-qt-window) given, the floors: a bare Qt window of the machine's size
# left idle, and the same window painting itself 50 times a second; and qel playing snake (SNAKE.rkp,
# the snake running straight on by itself) against the second floor.
# Goals: prompt <= 0.5 %, paused and minimised <= 0.1 %. The status is 1 when one is missed.
# Usage: bench/idle_window.sh build/shell/qel [SECONDS [BARE SNAKE.rkp]]
set -euo pipefail
lib=$(realpath "$(dirname "$0")/../tests/support/window_and_sound.sh")
. "$lib"
qel=$(realpath "$1")
span=${2:-10}
bare=${3:+$(realpath "$3")}
snake=${4:+$(realpath "$4")}
for tool in pulseaudio pacat pactl xvfb-run xdotool openbox; do
    command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps installs it)"; exit 1; }
done

start_private_run qel-idle
unset DBUS_SESSION_BUS_ADDRESS
limit=$((span * 6 + 160))
start_null_sink $limit || exit 1

exec timeout $limit xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
qel=$1; span=$2; . "$3"; bare=$4; snake=$5
openbox >/dev/null 2>&1 &
sleep 1
"$qel" 2>"$HOME/qel.err" & pid=$!
trap "kill $pid 2>/dev/null" EXIT
missed=0
# Time on a processor in nanoseconds, all threads, as the scheduler counts it (finer than clock ticks).
cpu() { cat /proc/$pid/task/*/schedstat 2>/dev/null | awk "{ n += \$1 } END { printf \"%.0f\", n }"; }
threads() { # name ticks switches, one line a thread
    for t in /proc/$pid/task/*; do
        local stat name
        stat=$(cat $t/stat 2>/dev/null) || continue
        name=$(cat $t/comm)
        echo "$(basename $t) ${name// /_} $(awk "{print \$12 + \$13}" <<<"${stat##*) }") \
$(awk "/ctxt_switches/ { n += \$2 } END { print n }" $t/status)"
    done
}
measure() { # NAME: the share of a core, then each thread
    local t0 c0 t1 c1 before after
    before=$(threads); t0=$(date +%s.%N); c0=$(cpu)
    sleep "$span"
    t1=$(date +%s.%N); c1=$(cpu); after=$(threads)
    awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v name="$1" -v goal="${2:-}" \
        "BEGIN { p = c / 1e9 / (t1 - t0) * 100; printf \"idle percent of a core %s: %.2f\", name, p
                 if (goal != \"\") printf \" (goal %s): %s\", goal, p <= goal ? \"met\" : \"MISSED\"
                 printf \"\n\"; exit goal != \"\" && p > goal }" || missed=1
    join <(sort <<<"$before") <(sort <<<"$after") |
        awk -v s="$span" "{ printf \"    thread %-16s %4d ticks %6.1f wakes/s\n\", \$2, \$6 - \$3, (\$7 - \$4) / s }"
}
win=$(find_qel_window) || { echo "no window"; exit 1; }
sleep 3 # the monitor starts and waits at its prompt, the cursor blinking
measure "at the prompt" 0.5
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key --window "$win" ctrl+p
sleep 1
measure paused 0.1
xdotool key --window "$win" ctrl+p
sleep 1
xdotool windowminimize --sync "$win"
sleep 1
measure minimised 0.1
kill $pid; wait $pid 2>/dev/null
if [[ -n $bare && -n $snake ]]; then
    for mode in --stay --paint50; do
        "$bare" $mode 2>/dev/null & pid=$!
        sleep 2
        measure "floor: a bare Qt window ${mode#--}"
        kill $pid; wait $pid 2>/dev/null
    done
    "$qel" "$snake" 2>>"$HOME/qel.err" & pid=$!
    win=$(find_qel_window) || { echo "no window"; exit 1; }
    sleep 4 # loaded and started: the title
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key --window "$win" space
    sleep 1
    measure "playing snake"
fi
grep -v "^$" "$HOME/qel.err" || true
exit $missed
' idle "$qel" "$span" "$lib" "$bare" "$snake"
