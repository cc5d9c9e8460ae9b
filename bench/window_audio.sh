#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window at speed 1 with its live audio stream, measured from inside (QEL_STATS) under a virtual X
# server, playing into a private PulseAudio server's null sink: picture paints a second, caption changes,
# the longest gaps between them and the stream's underruns, for each of
#   idle    the monitor waiting for a command;
#   snake   QEL SNAKE played by xdotool (the first apple, then turns round a square; a key after
#           the game's end starts a new one);
#   beeps   a program that fetches the beep address in a tight loop (JMP 0551H at 0551H);
#   tone    a program that switches INTE in a tight loop (a 4.1 kHz speaker tone).
# Not a test: it takes SECONDS (default 60) per case; with QEL_SHOTS=FOLDER a screenshot from the middle
# of each run is kept there. Usage:
#   window_audio.sh QEL QEL-ASM EXAMPLES_DIR [SECONDS] [CASE...]
set -uo pipefail
lib=$(realpath "$(dirname "$0")/../tests/support/window_and_sound.sh")
. "$lib"
qel=$(realpath "$1")
asm=$(realpath "$2")
examples=$(realpath "$3")
seconds=${4:-60}
shift 4 2>/dev/null || shift $#
cases=("$@")
[[ ${#cases[@]} -gt 0 ]] || cases=(idle snake beeps tone)

for tool in pulseaudio pacat pactl xvfb-run xdotool; do
    command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps installs it)"; exit 1; }
done

start_private_run qel-window-audio

start_null_sink $((seconds * 8 + 120)) || exit 1
sleep 1

cat >"$dir/beeps.asm" <<'ASM'
        ORG     0
        JMP     0551H
        ORG     0551H
BEEPS:  JMP     BEEPS           ; a fetch at the beep address every 10 cycles
ASM
cat >"$dir/tone.asm" <<'ASM'
        ORG     0
TONE:   EI                      ; 4
        MVI     B,12            ; 7
HI:     DCR     B               ; 5
        JNZ     HI              ; 10
        DI                      ; 4
        MVI     B,12            ; 7
LO:     DCR     B               ; 5
        JNZ     LO              ; 10
        JMP     TONE            ; 10: 392 cycles a period, 4.08 kHz
ASM
for p in beeps tone; do
    "$asm" "$dir/$p.asm" -o "$dir/$p.rkp" --format rkp >/dev/null || exit 1
done

run_case() { # CASE GAME-FILE-OR-EMPTY
    local name=$1 game=$2
    QEL_STATS=$seconds timeout $((seconds + 60)) xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        name=$1 qel=$2 game=$3 seconds=$4; . "$5"
        "$qel" ${game:+"$game"} 2>"$HOME/$name.err" & pid=$!
        win=$(find_qel_window) || { echo "no window"; kill $pid; exit 1; }
        xdotool windowfocus --sync "$win" 2>/dev/null
        (sleep $((seconds / 2 + 4)) && import -window "$win" "$HOME/$name.png" 2>/dev/null) &
        sleep 1
        press() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.1; } # held over a tick
        if [[ -n $game ]]; then
            press i; press Return; sleep 0.5
            press g; press Return; sleep 1
        fi
        if [[ $name == snake ]]; then
            press space
            sleep 3.5 # straight on to the first apple
            end=$((SECONDS + seconds))
            while ((SECONDS < end)) && kill -0 $pid 2>/dev/null; do
                for k in Down Left Up Right; do sleep 1; press $k; done
            done
        fi
        wait $pid
    ' run_case "$name" "$qel" "$game" "$seconds" "$lib"
    [[ -n ${QEL_SHOTS:-} && -f $HOME/$name.png ]] && cp "$HOME/$name.png" "$QEL_SHOTS/"
    echo "$name: $(grep "stats:" "$HOME/$name.err" || echo "no report"; grep -v "stats:" "$HOME/$name.err")"
}

for c in "${cases[@]}"; do
    case $c in
    idle) run_case idle "" ;;
    snake) run_case snake "$examples/snake.rkp" ;;
    beeps) run_case beeps "$dir/beeps.rkp" ;;
    tone) run_case tone "$dir/tone.rkp" ;;
    *) echo "unknown case $c"; exit 1 ;;
    esac
done
