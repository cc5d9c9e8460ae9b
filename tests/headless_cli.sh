#!/usr/bin/env bash
# The qel-headless command line: exit statuses and the --text output.
set -u
exe="$1"
fail() { echo "FAIL: $*"; exit 1; }

"$exe" --help | grep -q -- "--tape FILE" || fail "--help does not list the options"

"$exe" --rom /nonexistent/qel/rom.bin 2>/tmp/qel-cli-$$.err
[ $? -eq 2 ] || fail "a missing --rom file must exit with 2"
grep -q "/nonexistent/qel/rom.bin" /tmp/qel-cli-$$.err || fail "the error must name the file"

"$exe" --bogus 2>/dev/null
[ $? -eq 2 ] || fail "an unknown option must exit with 2"

out=$("$exe" --run 0.5 --text) || fail "a plain run must exit with 0"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 31 ] || fail "--text prints 30 screen lines and the beep count"
printf '%s\n' "$out" | tail -n 1 | grep -q "^beeps: [0-9]*$" || fail "--text ends with the beep count"

"$exe" --run 0.2 --until "no such text on any screen" 2>/dev/null
[ $? -eq 1 ] || fail "--until that is never met must exit with 1"

rm -f /tmp/qel-cli-$$.err
echo "1 passed, 0 failed"
