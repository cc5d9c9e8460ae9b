#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs qel under a virtual X server and looks at it from outside, as the window manager would: the title
# the X server holds (WM_NAME and _NET_WM_NAME) reads "Form1" and then "QEL " and a number, and the
# window shows the machine's picture, kept as a screenshot. Usage: smoke.sh QEL SCREENSHOT.png
set -uo pipefail
qel=$1
shot=$2

# The command line needs no display: wrong image files are rejected before the window opens.
"$qel" --rom /nonexistent/rom.bin >/dev/null 2>&1
if [[ $? -ne 2 ]]; then
    echo "FAIL: a missing --rom file does not end qel with status 2"
    exit 1
fi

rm -f "$shot"
# A settings folder of its own: the run neither reads nor changes the user's settings.
export XDG_CONFIG_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
qel=$1; shot=$2; . "$3"
"$qel" & pid=$!
trap "kill $pid 2>/dev/null" EXIT
win=$(find_qel_window) || { echo "FAIL: no window appeared"; exit 1; }
title() { xprop -id "$win" "$1" | sed -E "s/^[^=]*= \"(.*)\"$/\1/"; }
first=$(title _NET_WM_NAME)
echo "first title: $first"
[[ $first == Form1 || $first =~ ^QEL\ [0-9]+([.,][0-9]+)?$ ]] || { echo "FAIL: first title \"$first\""; exit 1; }
[[ $(title WM_NAME) == "$first" || $(title WM_NAME) =~ ^QEL ]] || { echo "FAIL: WM_NAME differs"; exit 1; }
caption=""
for _ in $(seq 50); do
    caption=$(title _NET_WM_NAME)
    [[ $caption =~ ^QEL\ [0-9]+([.,][0-9]+)?$ ]] && break
    sleep 0.1
done
echo "caption: $caption (WM_NAME: $(title WM_NAME))"
[[ $caption =~ ^QEL\ [0-9]+([.,][0-9]+)?$ ]] || { echo "FAIL: no caption \"QEL <load>\""; exit 1; }
[[ $(title WM_NAME) =~ ^QEL\ [0-9]+([.,][0-9]+)?$ ]] || { echo "FAIL: WM_NAME is not the caption"; exit 1; }
for _ in $(seq 40); do
    import -window "$win" "$shot" 2>/dev/null
    colours=$(identify -format "%k" "$shot" 2>/dev/null || echo 0)
    if [[ $colours -gt 1 ]]; then echo "OK: picture in $shot"; exit 0; fi
    sleep 0.5
done
echo "FAIL: the window showed no picture within 20 s"
exit 1
' smoke "$qel" "$shot" "$(dirname "$0")/../../../tests/support/window_and_sound.sh"
