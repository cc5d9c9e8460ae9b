#!/usr/bin/env bash
# Runs qel under a virtual X server until its window shows the machine's picture and a caption of its
# own ("QEL " and a number), and keeps the window's screenshot. Usage: smoke.sh QEL SCREENSHOT.png
set -uo pipefail
qel=$1
shot=$2

if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is not installed (scripts/install-deps)"
    exit 77
fi

# The command line needs no display: wrong image files are rejected before the window opens.
"$qel" --rom /nonexistent/rom.bin >/dev/null 2>&1
if [[ $? -ne 2 ]]; then
    echo "FAIL: a missing --rom file does not end qel with status 2"
    exit 1
fi

rm -f "$shot"
log=$(QEL_SMOKE="$shot" timeout 40 xvfb-run -a -s "-screen 0 1280x1024x24" "$qel" 2>&1)
status=$?
echo "$log"
if [[ $status -ne 0 ]]; then
    echo "FAIL: qel ended with status $status"
    exit 1
fi
if ! grep -Eq '^caption: QEL [0-9]+([.,][0-9]+)?$' <<<"$log"; then
    echo "FAIL: no caption \"QEL <load>\""
    exit 1
fi
if grep -q '^smoke: picture ' <<<"$log" && [[ -s "$shot" ]]; then
    echo "OK: picture in $shot"
    exit 0
fi
if grep -q '^smoke: rom absent' <<<"$log"; then
    echo "SKIP: no monitor ROM built in, so no picture to wait for"
    exit 77
fi
echo "FAIL: the window showed no picture within 20 s"
exit 1
