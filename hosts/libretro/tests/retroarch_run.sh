#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Debian's RetroArch runs the core with the test card (its cursor moves every frame) under Xvfb (null
# audio, a config and a home of its own) for a fixed number of frames and takes a screenshot of the
# core's own frame at the end; qel-headless runs the same ticks with the same keys and writes its
# screenshot. Both PNGs are decoded to pixels and must be equal.
# Arguments: RETROARCH CORE QEL_HEADLESS EXAMPLES_DIR WORK_DIR
set -u
retroarch=$1 core=$(realpath "$2") headless=$(realpath "$3") examples=$(realpath "$4") work=$(realpath "$5")
fail() { echo "FAIL: $*"; exit 1; }
# The core types load-and-run from its start, "<wait 300ms>I<Enter>G<start><Enter>", and runs tick k at
# k x 20 ms; qel-headless's script starts at 240 ms and its tick k sees the keys due by (k - 1) x 20 ms, so
# the same keys from "<wait 40ms>". Its script has settled at tick 78, and --run 4.48 adds 224 ticks;
# its screenshot shows the moment its run ended, the frame its next tick would draw: the 303rd.
frames=303
run=4.48

tmp=$(mktemp -d "$work/retroarch-run.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/saves" "$tmp/states" "$tmp/system"
cat >"$tmp/retroarch.cfg" <<EOF
audio_driver = "null"
audio_enable = "false"
audio_sync = "false"
video_driver = "gl"
video_vsync = "false"
video_fullscreen = "false"
video_gpu_screenshot = "false"
video_font_enable = "false"
pause_nonactive = "false"
history_list_enable = "false"
libretro_log_level = "1"
config_save_on_exit = "false"
input_joypad_driver = "null"
savefile_directory = "$tmp/saves"
savestate_directory = "$tmp/states"
system_directory = "$tmp/system"
screenshot_directory = "$tmp"
libretro_info_path = "$tmp"
EOF

game=$examples/testcard.rkp
start=$(od -An -tx1 -N2 "$game" | tr -d ' \n' | tr a-f A-F)
cd "$tmp" || exit 1
HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home timeout 120 xvfb-run -a -s "-screen 0 640x480x24" \
    "$retroarch" --config="$tmp/retroarch.cfg" -L "$core" "$game" --max-frames=$frames --max-frames-ss \
    --max-frames-ss-path="$tmp/retroarch.png" --verbose >"$tmp/retroarch.log" 2>&1
status=$?
[ -s "$tmp/retroarch.png" ] || { cat "$tmp/retroarch.log"; fail "RetroArch (status $status) wrote no screenshot"; }
grep -q "unloaded after $frames ticks" "$tmp/retroarch.log" ||
    { cat "$tmp/retroarch.log"; fail "RetroArch did not run the core for $frames ticks"; }

"$headless" --tape "$game" --keys "<wait 40ms>I<Enter>G$start<Enter>" --run $run --screenshot "$tmp/headless.png" ||
    fail "qel-headless failed"

size() { identify -format '%wx%h' "$1"; }
[ "$(size "$tmp/retroarch.png")" = 480x310 ] || fail "RetroArch's screenshot is $(size "$tmp/retroarch.png"), not 480x310"
convert "$tmp/retroarch.png" -depth 8 rgb:"$tmp/retroarch.rgb" || fail "cannot decode RetroArch's screenshot"
convert "$tmp/headless.png" -depth 8 rgb:"$tmp/headless.rgb" || fail "cannot decode qel-headless's screenshot"
if ! cmp -s "$tmp/retroarch.rgb" "$tmp/headless.rgb"; then
    differing=$(cmp -l "$tmp/retroarch.rgb" "$tmp/headless.rgb" | wc -l)
    fail "RetroArch's frame $frames differs from qel-headless's in $differing bytes"
fi
# A frame with something on it, not two blank pictures.
[ "$(convert "$tmp/headless.png" -format '%k' info:)" -gt 1 ] || fail "the frame is blank"
echo "RetroArch ran $frames frames of the core; its screenshot equals qel-headless's, pixel for pixel"
