#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's sound keeps the machine's time: qel plays examples/tones (named on the command line, so
# it loads and starts by itself) under a virtual X server into a private PulseAudio server's null sink;
# parec records the sink's monitor, and every note's onset and end, counted from the first note's
# onset, must lie within 5 ms of those in the headless runner's WAV of the same program (the latency
# before the first note is the stream's own and constant). Twice: started at once from the command line,
# and opened with Ctrl+O after the window has rested at the monitor's prompt for three seconds. A busy
# host can starve the sink for a moment, so a recording that misses is taken once more before the test
# fails.
# Then the same for snake's jingle at its title (one run of tone, so its length is what is compared).
# Usage: window_tones.sh QEL QEL_HEADLESS QEL_AUDIO_PROBE TONES.rkp SNAKE.rkp
set -uo pipefail
qel=$(realpath "$1")
headless=$(realpath "$2")
probe=$(realpath "$3")
tones=$(realpath "$4")
snake=$(realpath "$5")
lib=$(realpath "$(dirname "$0")/../../../tests/support/window_and_sound.sh")
. "$lib"
for tool in pulseaudio parec pacat pactl xvfb-run openbox; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps installs it)"; exit 1; }
done
notes=8

start_private_run qel-tones

# The machine's own time: the same load-and-run the window types, from power-on.
for game in "$tones" "$snake"; do
    "$headless" --tape "$game" --keys '<wait 300ms>I<Enter>G0<Enter>' --run 6 \
        --wav "$dir/$(basename "$game" .rkp).wav" >/dev/null ||
        { echo "FAIL: the headless run of $game did not write its WAV"; exit 1; }
done
start_null_sink 200 || { echo "FAIL: no sound server to record from"; exit 1; }

record_window() { # FILE HOW GAME: the window's run of the game, recorded
    timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        qel=$1; tones=$2; file=$3; how=$4; . "$5"
        openbox >/dev/null 2>&1 &
        sleep 1
        timeout 40 parec -d qel_null.monitor --raw --format=s16le --rate=48000 --channels=1 "$file" &
        recorder=$!
        sleep 0.3
        if [[ $how == now ]]; then
            "$qel" "$tones" 2>/dev/null & pid=$!
        else
            "$qel" 2>/dev/null & pid=$!
            win=$(find_qel_window) || exit 1
            sleep 3 # the window rests at the prompt
            xdotool windowactivate --sync "$win" 2>/dev/null
            xdotool key --window "$win" ctrl+o
            sleep 1
            xdotool type --delay 20 "$tones"
            xdotool key Return
        fi
        sleep 7
        kill $pid
        wait $pid 2>/dev/null
        kill -INT $recorder
        wait $recorder 2>/dev/null
    ' tones "$qel" "$3" "$1" "$2" "$lib"
}

# GAME HOW NOTES GAP_MS: the window's run against the WAV, a second recording where the first misses.
compare() {
    local name
    name=$(basename "$1" .rkp)
    echo "== $name started $2"
    for attempt in 1 2; do
        record_window "$dir/window.raw" "${2%% *}" "$1"
        "$probe" onsets "$dir/window.raw" "$dir/$name.wav" "$3" "$4" && return 0
        [[ $attempt == 1 ]] && echo "(the recording is taken again, in case the host was busy)"
    done
    return 1
}
compare "$tones" now $notes 20 || exit 1
compare "$tones" "after a rest" $notes 20 || exit 1
compare "$snake" now 0 2 || exit 1
echo "OK"
