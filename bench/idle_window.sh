#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's idle cost: qel under a virtual X server at the monitor's prompt, then paused, each for a
# measuring span, as a share of one core (the process's user + system time from /proc over wall time).
# Usage: bench/idle_window.sh build/shell/qel [SECONDS]
set -euo pipefail
qel=$1
span=${2:-10}
export XDG_CONFIG_HOME=$(mktemp -d) # a settings folder of its own
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
qel=$1; span=$2
"$qel" & pid=$!
trap "kill $pid 2>/dev/null" EXIT
hz=$(getconf CLK_TCK)
cpu() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
measure() {
    local t0 c0 t1 c1
    t0=$(date +%s.%N); c0=$(cpu)
    sleep "$span"
    t1=$(date +%s.%N); c1=$(cpu)
    awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" "BEGIN { printf \"%.2f\", c / hz / (t1 - t0) * 100 }"
}
win=""
for _ in $(seq 100); do
    win=$(xdotool search --name "^(Form1|QEL .*)$" 2>/dev/null | head -n1)
    [[ -n $win ]] && break
    sleep 0.1
done
[[ -n $win ]] || { echo "no window"; exit 1; }
sleep 3 # the monitor starts and waits at its prompt, the cursor blinking
prompt=$(measure)
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" ctrl+p
sleep 1
paused=$(measure)
echo "idle percent of a core paused: $paused"
echo "idle percent of a core at the prompt: $prompt"
' idle "$qel" "$span"
