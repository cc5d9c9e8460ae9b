#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The live audio stream end to end: a private PulseAudio server with a null sink, started here on its
# own runtime folder, takes what qel-audio-probe plays (10 beeps through the window's audio code); parec
# records the sink's monitor and the recording must hold the 10 bursts. Beeps far apart close the
# stream in each silence and open it again for each beep, each beep in the recording where it belongs;
# once closed, nothing of the stream wakes. Then the server is killed while the probe plays; killed and
# started again, when the sound must come back by itself; and lastly there is no server at all: each
# time the probe must say once that it runs on without sound, and finish normally.
# Usage: audio_stream.sh QEL_AUDIO_PROBE
set -uo pipefail
probe=$1
. "$(dirname "$0")/../../../tests/support/window_and_sound.sh"

for tool in pulseaudio parec pacat pactl; do
    if ! command -v $tool >/dev/null; then
        echo "FAIL: $tool is not installed (scripts/install-deps installs it)"
        exit 1
    fi
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/qel-audio-XXXXXX")
server=""
recorder=""
keeper=""
cleanup() {
    [[ -n "$keeper" ]] && kill "$keeper" 2>/dev/null
    [[ -n "$recorder" ]] && kill "$recorder" 2>/dev/null
    [[ -n "$server" ]] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_SERVER=unix:$dir/pulse/native
unset DISPLAY DBUS_SESSION_BUS_ADDRESS


# Plays COUNT beeps INTERVAL s apart through the probe while parec records the sink's monitor into
# FILE; the probe's output is left in $out, and its status returned.
record_beeps() {
    local file=$1 count=$2 interval=$3 status
    timeout 30 parec -d qel_null.monitor --raw --format=s16le --rate=48000 --channels=1 "$file" &
    recorder=$!
    sleep 0.3
    out=$(timeout 30 "$probe" play "$count" "$interval" 4.5 2>&1)
    status=$?
    echo "$out"
    sleep 0.3
    kill -INT "$recorder"
    wait "$recorder" 2>/dev/null
    recorder=""
    return $status
}

# A host busy with other work (a parallel build) can starve the null sink or the recorder for a moment
# and punch a hole in a burst; such a recording is taken once more before it counts as a failure.
record_and_check() {
    local file=$1 count=$2 interval=$3
    record_beeps "$file" "$count" "$interval" || return 1
    timeout 30 "$probe" check "$file" "$count" "$interval" && return 0
    echo "(the recording is taken again, in case the host was busy)"
    record_beeps "$file" "$count" "$interval" || return 1
    timeout 30 "$probe" check "$file" "$count" "$interval"
}

# 1. Ten beeps, 0.3 s apart, recorded from the null sink.
start_null_sink 100 || { echo "FAIL: no sound server to record from"; exit 1; }
record_and_check "$dir/beeps.raw" 10 0.3
status=$?
if ! grep -q '^audio: working' <<<"$out"; then
    echo "FAIL: the probe did not play through the server"
    exit 1
fi
[[ $status -eq 0 ]] || exit 1
if [[ $(sed -n 's/^opens: //p' <<<"$out") -gt 2 ]]; then
    echo "FAIL: the stream closed between beeps 0.3 s apart"
    exit 1
fi

# 1b. Four beeps 1.2 s apart: the stream closes in each silence and opens again for each beep.
record_and_check "$dir/apart.raw" 4 1.2 || exit 1
if [[ $(sed -n 's/^opens: //p' <<<"$out") -lt 4 ]]; then
    echo "FAIL: the stream was not closed in the silences between beeps"
    exit 1
fi

# 1c. Silence: once the stream has closed, its threads sleep.
out=$(timeout 30 "$probe" quiet 2 2>&1)
echo "$out"
if [[ $(sed -n 's/^wakes while quiet: //p' <<<"$out") -gt 2 ]] || ! grep -q '^audio: working' <<<"$out"; then
    echo "FAIL: the stream's threads woke while the sound was silent"
    exit 1
fi

# The server's devices are listed, and a stream chosen by name and latency plays there.
devices=$(timeout 10 "$probe" devices)
echo "devices: $devices"
if ! grep -q "^qel_null" <<<"$devices"; then
    echo "FAIL: the null sink is not among the devices listed"
    exit 1
fi
out=$(timeout 30 "$probe" play 2 0.3 1.5 qel_null 80 2>&1)
echo "$out"
if ! grep -q '^audio: working' <<<"$out" || grep -q '^opens: 0' <<<"$out"; then
    echo "FAIL: the stream did not play on the device named"
    exit 1
fi

# 2. The server goes away while the probe plays.
timeout 30 "$probe" play 100 0.3 3 >"$dir/lost.out" 2>&1 &
player=$!
sleep 1.5
kill "$server"
wait "$server" 2>/dev/null
server=""
wait "$player"
status=$?
cat "$dir/lost.out"
if [[ $status -ne 0 ]]; then
    echo "FAIL: the probe did not finish normally after losing its server (status $status)"
    exit 1
fi
if [[ $(grep -c '^qel: no sound' "$dir/lost.out") -ne 1 ]] || ! grep -q '^audio: silent' "$dir/lost.out"; then
    echo "FAIL: losing the server was not said exactly once"
    exit 1
fi

# 3. The server goes away and comes back while the probe plays: the sound comes back by itself, the
# loss and the return each said once.
[[ -n "$keeper" ]] && kill "$keeper" 2>/dev/null
wait 2>/dev/null
start_null_sink 100 || { echo "FAIL: no sound server to lose"; exit 1; }
timeout 30 "$probe" play 100 0.3 6 >"$dir/back.out" 2>&1 &
player=$!
sleep 1.5
kill "$keeper" "$server"
wait "$server" "$keeper" 2>/dev/null
server="" keeper=""
sleep 1
start_null_sink 100 || { echo "FAIL: the sound server did not start again"; exit 1; }
wait "$player"
status=$?
cat "$dir/back.out"
if [[ $status -ne 0 || $(grep -c '^qel: no sound' "$dir/back.out") -ne 1 ||
      $(grep -c '^qel: sound is back' "$dir/back.out") -ne 1 ]] ||
   ! grep -q '^returns: 1' "$dir/back.out" || ! grep -q '^audio: working' "$dir/back.out"; then
    echo "FAIL: the sound did not come back with its server, said once each way (status $status)"
    exit 1
fi
kill "$keeper" "$server" 2>/dev/null
wait "$server" "$keeper" 2>/dev/null
server="" keeper=""

# 4. No sound server at all.
PULSE_SERVER=unix:$dir/none timeout 30 "$probe" play 3 0.3 1 >"$dir/none.out" 2>&1
status=$?
cat "$dir/none.out"
if [[ $status -ne 0 || $(grep -c '^qel: no sound' "$dir/none.out") -ne 1 ]] || ! grep -q '^audio: silent' "$dir/none.out"; then
    echo "FAIL: with no sound server the probe did not run on silently, saying so once (status $status)"
    exit 1
fi
echo "OK"
