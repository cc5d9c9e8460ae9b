#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The qel-headless command line: exit statuses and the --text output.
set -u
exe="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$exe" --help | grep -q -- "--tape FILE" || fail "--help does not list the options"

"$exe" --rom /nonexistent/qel/rom.bin 2>"$tmp/err"
[ $? -eq 2 ] || fail "a missing --rom file must exit with 2"
grep -q "/nonexistent/qel/rom.bin" "$tmp/err" || fail "the error must name the file"

"$exe" --wav /nonexistent/qel/sound.wav --run 0.1 2>"$tmp/err"
[ $? -eq 2 ] || fail "an unwritable --wav file must exit with 2"
grep -q "/nonexistent/qel/sound.wav" "$tmp/err" || fail "the --wav error must name the file"
"$exe" --wav "$tmp/sound.wav" --run 0.5 || fail "a run with --wav must exit with 0"
[ "$(head -c 4 "$tmp/sound.wav")" = RIFF ] && [ "$(stat -c %s "$tmp/sound.wav")" -gt 60000 ] ||
    fail "--wav writes a WAV file of the run"

"$exe" --bogus 2>/dev/null
[ $? -eq 2 ] || fail "an unknown option must exit with 2"

for bad in "--speed nan" "--speed inf" "--speed 0" "--speed -1" "--speed 1e30" "--run nan" "--run inf" \
    "--run -1" "--rom ''" "--font ''"; do
    eval timeout 20 "$exe" "$bad" --run 0 >/dev/null 2>&1
    [ $? -eq 2 ] || fail "$bad must be refused with status 2"
done
timeout 20 "$exe" --keys '<wait 1e300s>' --run 0 >/dev/null 2>&1
[ $? -eq 2 ] || fail "a wait of 1e300 s must be refused with status 2"

mkfifo "$tmp/fifo.rkp"
out=$(timeout 20 "$exe" --tape "$tmp/fifo.rkp" --keys 'I<Enter>' --run 0.5 2>&1)
[ $? -ne 124 ] || fail "a FIFO as the tape must not hang"
grep -q "File access denied" <<<"$out" || fail "a FIFO as the tape is refused with \"File access denied\""

# A FIFO as an output is written in place, as a stream, for its reader.
(cat "$tmp/fifo.rkp" >"$tmp/read.png" &)
out=$(timeout 20 "$exe" --run 0 --screenshot "$tmp/fifo.rkp" 2>&1)
status=$?
[ $status -ne 124 ] || fail "a FIFO as the screenshot must not hang"
sleep 0.2
[ $status -eq 0 ] && [ -p "$tmp/fifo.rkp" ] && [ "$(head -c 4 "$tmp/read.png" | tail -c 3)" = PNG ] ||
    fail "a FIFO as the screenshot is written in place: $out"

"$exe" --run 0.2 --save-state "$tmp/a.snap" || fail "--save-state must exit with 0"
"$exe" --load-state "$tmp/a.snap" --run 0.2 || fail "--load-state of a saved snapshot must exit with 0"
head -c 100 "$tmp/a.snap" >"$tmp/cut.snap"
out=$("$exe" --load-state "$tmp/cut.snap" --run 0.2 2>&1)
[ $? -eq 2 ] && grep -q "truncated snapshot" <<<"$out" || fail "a truncated snapshot is refused with status 2"

out=$("$exe" --run 0.5 --text) || fail "a plain run must exit with 0"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 31 ] || fail "--text prints 30 screen lines and the beep count"
printf '%s\n' "$out" | tail -n 1 | grep -q "^beeps: [0-9]*$" || fail "--text ends with the beep count"

"$exe" --run 0.2 --until "no such text on any screen" 2>/dev/null
[ $? -eq 1 ] || fail "--until that is never met must exit with 1"

# The monitor's first instruction: the run stops before it, prints it and the registers, exits with 3;
# the trace and the memory dump are still written.
out=$(timeout 20 "$exe" --break E000 --trace "$tmp/trace.txt" --dump-memory "$tmp/memory.bin" --run 1)
[ $? -eq 3 ] || fail "a --break that is met must exit with 3"
grep -q "^break at E000 " <<<"$out" || fail "--break prints where it stopped: $out"
grep -q "^A=.* SP=.* F=" <<<"$out" || fail "--break prints the registers: $out"
[ -f "$tmp/trace.txt" ] && [ ! -s "$tmp/trace.txt" ] || fail "a break before the first instruction traces nothing"
[ "$(stat -c %s "$tmp/memory.bin")" -eq 65536 ] || fail "--dump-memory writes 65536 bytes"
"$exe" --trace-limit -1 2>/dev/null
[ $? -eq 2 ] || fail "a negative --trace-limit must be refused with status 2"

# Crafted movies (cycle counts raised by 2^50 from the first event or from a tick on, an event count of
# 2^62) end at once with status 2 and a message, in bounded memory (left unbounded under the
# sanitizers, whose shadow memory is most of the address space); a movie recorded here replays.
movies="$(dirname "$0")/../fuzz/regressions/fuzz_movie"
limit=1048576
ldd "$exe" 2>/dev/null | grep -q libasan && limit=unlimited
for movie in "$movies"/*; do
    out=$(ulimit -v $limit && timeout 20 "$exe" --replay "$movie" 2>&1)
    code=$?
    [ $code -eq 2 ] && grep -q "movie" <<<"$out" || fail "--replay $(basename "$movie"): status $code: $out"
done
"$exe" --keys 'D 0,F<Enter>' --run 0.3 --record "$tmp/m.qelmov" && "$exe" --replay "$tmp/m.qelmov" ||
    fail "a recorded movie must replay with status 0"
# The monitor's start-up clears the screen: a watch on its first cell stops after the first write there,
# with the access, where the machine stands and the registers, and the status of a break.
out=$(timeout 20 "$exe" --watch 76D0-76D1,w --run 1)
[ $? -eq 3 ] || fail "a --watch that is met must exit with 3"
grep -q "^write of 76D0 by " <<<"$out" || fail "--watch prints the access: $out"
grep -q "^break at " <<<"$out" || fail "--watch prints where the machine stands: $out"
"$exe" --watch 76D0,x --run 0 2>/dev/null
[ $? -eq 2 ] || fail "a --watch of execution must be refused with status 2"
printf 'D 0,F\nL 0,F\n' >"$tmp/keys.txt"
out=$(timeout 20 "$exe" --keys-file "$tmp/keys.txt" --run 0.5 --text) || fail "--keys-file must exit with 0"
grep -q "^ *> L 0,F" <<<"$out" || fail "--keys-file types each line with its Enter: $out"

# A key script's file is an input like any other: no output may be written over it.
"$exe" --keys-file "$tmp/keys.txt" --run 0 --screenshot "$tmp/keys.txt" 2>/dev/null
[ $? -eq 2 ] || fail "an output over the --keys-file must be refused with status 2"
grep -q "^D 0,F" "$tmp/keys.txt" || fail "the --keys-file must be left as it was"
echo "1 passed, 0 failed"
