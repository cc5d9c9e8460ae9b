#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's idle cost with sound on: qel under a virtual X server with a window manager, its audio
# stream going to a private PulseAudio server's null sink, measured at the monitor's prompt, then paused
# (Ctrl+P), then minimised, each for a measuring span. The figure is the share of one core that all of
# qel's threads take (their run time in /proc/PID/task/*/schedstat over wall time); the lines after it give each
# thread's ticks, and how many times each woke (voluntary + involuntary context switches).
# Goals: prompt <= 0.5 %, paused and minimised <= 0.1 %.
# Usage: bench/idle_window.sh build/shell/qel [SECONDS]
set -euo pipefail
lib=$(realpath "$(dirname "$0")/../tests/support/window_and_sound.sh")
. "$lib"
qel=$(realpath "$1")
span=${2:-10}
for tool in pulseaudio pacat pactl xvfb-run xdotool openbox; do
    command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps installs it)"; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/qel-idle-XXXXXX")
server="" keeper=""
cleanup() {
    [[ -n "$keeper" ]] && kill "$keeper" 2>/dev/null
    [[ -n "$server" ]] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
# A settings folder and a sound server of the run's own.
export XDG_RUNTIME_DIR=$dir HOME=$dir XDG_CONFIG_HOME=$dir/config PULSE_SERVER=unix:$dir/pulse/native
unset DBUS_SESSION_BUS_ADDRESS
limit=$((span * 3 + 120))
start_null_sink $limit || exit 1

exec timeout $limit xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
qel=$1; span=$2; . "$3"
openbox >/dev/null 2>&1 &
sleep 1
"$qel" 2>"$HOME/qel.err" & pid=$!
trap "kill $pid 2>/dev/null" EXIT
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
    awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v name="$1" \
        "BEGIN { printf \"idle percent of a core %s: %.2f\n\", name, c / 1e9 / (t1 - t0) * 100 }"
    join <(sort <<<"$before") <(sort <<<"$after") |
        awk -v s="$span" "{ printf \"    thread %-16s %4d ticks %6.1f wakes/s\n\", \$2, \$6 - \$3, (\$7 - \$4) / s }"
}
win=$(find_qel_window) || { echo "no window"; exit 1; }
sleep 3 # the monitor starts and waits at its prompt, the cursor blinking
measure "at the prompt"
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key --window "$win" ctrl+p
sleep 1
measure paused
xdotool key --window "$win" ctrl+p
sleep 1
xdotool windowminimize --sync "$win"
sleep 1
measure minimised
grep -v "^$" "$HOME/qel.err" || true
' idle "$qel" "$span" "$lib"
