#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's start-up: the time from starting qel to the first paint of the machine's picture (which
# holds the monitor's prompt), against the same for a bare Qt window of the machine's size (the floor),
# each the median of RUNS starts under a virtual X server with a window manager, qel's sound going to a
# private PulseAudio server's null sink. Goal: qel within 1.5 times the bare window; the status says
# whether it was met.
# Usage: bench/first_frame.sh build/shell/qel build/bench/bare-qt-window [RUNS]
set -euo pipefail
lib=$(realpath "$(dirname "$0")/../tests/support/window_and_sound.sh")
. "$lib"
qel=$(realpath "$1")
bare=$(realpath "$2")
runs=${3:-9}
for tool in pulseaudio pacat pactl xvfb-run openbox; do
    command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps installs it)"; exit 1; }
done

start_private_run qel-first-frame
limit=$((runs * 10 + 120))
start_null_sink $limit || exit 1

exec timeout $limit xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
qel=$1; bare=$2; runs=$3
openbox >/dev/null 2>&1 &
sleep 1
# One start: the milliseconds from the start to the first paint the program tells of.
once() {
    local t0 line
    t0=$(date +%s%N)
    line=$(QEL_STATS=0.1 "$@" 2>&1 >/dev/null | grep -m1 "first picture at" || true)
    [[ -n $line ]] || { echo "no first picture told by $1" >&2; return 1; }
    line=${line#*at }
    echo $(( (${line% ns} - t0) / 1000 ))
}
median() { sort -n | awk "{ v[NR] = \$1 } END { m = int((NR + 1) / 2); printf \"%.1f\", v[m] / 1000 }"; }
"$bare" 2>/dev/null || true # the first start of all loads the libraries from disk: not counted
qel_times="" bare_times=""
for _ in $(seq "$runs"); do
    bare_times+="$(once "$bare") "
    qel_times+="$(once "$qel") "
done
b=$(tr " " "\n" <<<"$bare_times" | grep . | median)
q=$(tr " " "\n" <<<"$qel_times" | grep . | median)
echo "bare Qt window, first paint: $b ms (median of $runs)"
echo "qel, first picture with the prompt: $q ms (median of $runs)"
awk -v q="$q" -v b="$b" "BEGIN { r = q / b; printf \"qel / bare: %.2f (goal 1.5): %s\n\", r, r <= 1.5 ? \"met\" : \"MISSED\"; exit r <= 1.5 ? 0 : 1 }"
' first-frame "$qel" "$bare" "$runs"
