#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The menu entry passes desktop-file-validate with no error, warning or hint.
set -u
out=$(desktop-file-validate "$1" 2>&1)
status=$?
[ $status -eq 0 ] && [ -z "$out" ] || { echo "FAIL: desktop-file-validate $1:"; echo "$out"; exit 1; }
echo "$(basename "$1"): valid"
