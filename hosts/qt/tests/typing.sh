#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Types into qel under a virtual X server with real XTEST key events (xdotool), as a user would, and reads
# the machine's screen back as text through the window's Ctrl+C and the clipboard (xclip): fast and slow
# typing, keys rolled over one another, the keypad, every sign of the README's key table, and a paste.
# Usage: typing.sh QEL
set -uo pipefail
qel=$1
exec timeout 240 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
set -uo pipefail
qel=$1; . "$2"
"$qel" & pid=$!
trap "kill $pid 2>/dev/null" EXIT
win=$(find_qel_window) || { echo "FAIL: no window appeared"; exit 1; }
xdotool windowfocus --sync "$win"
sleep 1
failures=0

screen() { xdotool key ctrl+c; sleep 0.2; xclip -o -selection clipboard 2>/dev/null; }
# The last prompt line on the screen.
last_line() { screen | grep "^        > " | tail -n1; }
# Waits up to $2 seconds for the last prompt line to read "> $1".
expect_line() {
    local want="        > $1" got=""
    for _ in $(seq $((${2:-10} * 2))); do
        got=$(last_line)
        [[ $got == "$want" ]] && return 0
        sleep 0.5
    done
    echo "FAIL: $3: the screen shows \"$got\", typed \"$1\""
    failures=$((failures + 1))
    return 1
}
ok() { echo "ok: $1"; }
fresh() { xdotool key Return; sleep 0.5; }

sentence="PACK MY BOX WITH 5 DOZEN LIQUOR JUGS,1/2"
[[ ${#sentence} -eq 40 ]] || { echo "FAIL: the sentence is not 40 characters"; exit 1; }

for delay in 20 120; do
    fresh
    xdotool type --delay $delay "D 0,3F"
    expect_line "D 0,3F" 10 "type --delay $delay" && ok "type --delay $delay D 0,3F"
    xdotool key Return
    sleep 1
    dump=$(screen | grep -A4 "^        > D 0,3F$" | tail -n4)
    want=$(for a in 0000 0010 0020 0030; do printf "        %s:%s\n" $a "$(printf " 00%.0s" $(seq 16))"; done)
    [[ $dump == "$want" ]] && ok "D 0,3F lists 0000-003F" || { echo "FAIL: the listing reads: $dump"; failures=$((failures + 1)); }
    fresh
    xdotool type --delay $delay "$sentence"
    expect_line "$sentence" 20 "type --delay $delay of the sentence" && ok "type --delay $delay of a 40-character sentence"
done

# Rolled: each key goes down before the one before it is up; and nested.
fresh
xdotool keydown t sleep 0.03 keydown h sleep 0.01 keyup t sleep 0.03 keydown e sleep 0.005 keyup h \
    sleep 0.04 keyup e sleep 0.02 keydown space keydown r keyup space keydown o keyup r keydown l \
    keyup o keyup l keydown l sleep 0.01 keyup l sleep 0.01 keydown b keydown a keyup a keyup b
expect_line "THE ROLLBA" 10 "rolled keydown/keyup" && ok "rolled and nested keydown/keyup"

# The keypad with Num Lock on: keys 0-9 (key codes 90 87 88 89 83 84 85 79 80 81), its - . / and Enter.
fresh
xdotool key Num_Lock
xdotool key 90 87 88 89 83 84 85 79 80 81 82 91 106
expect_line "0123456789-./" 10 "keypad" && ok "keypad digits and signs"
xdotool key Num_Lock

# The signs by PC key: ; '"'"' , - . / ` [ \ ] = type ; : , - . / @ [ \ ] ^.
fresh
xdotool key semicolon apostrophe comma minus period slash grave bracketleft backslash bracketright equal
expect_line ";:,-./@[\\]^" 10 "signs" && ok "every sign of the key table"

# Ctrl never types: Ctrl+A, Ctrl+Z reach nothing.
fresh
xdotool type --delay 40 "AB"
xdotool key ctrl+a ctrl+z ctrl+x
xdotool type --delay 40 "C"
expect_line "ABC" 10 "Ctrl combinations" && ok "Ctrl combinations type nothing"

# A paste of 200 characters on four lines; the monitor answers each unknown command with "?".
lines=("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
       "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS, [1-2/3];:@^"
       "SPHINX OF BLACK QUARTZ JUDGE MY VOW 42.5 TODAY"
       "HOW VEXINGLY QUICK DAFT ZEBRAS JUMP\\ 7 TIMES")
text=$(printf "%s\n" "${lines[@]}")
total=$(( ${#text} + 1 ))
echo "paste: $total characters"
fresh
printf "%s\n" "${lines[@]}" | xclip -selection clipboard
sleep 0.3
xdotool key ctrl+v
pasted=""
want=$(printf "        > %s\n?\n" "${lines[@]}" | sed "s/^?$/        ?/")
for _ in $(seq 60); do
    sleep 1
    pasted=$(screen | grep -A8 -F "> ${lines[0]}" | head -n8)
    [[ $pasted == "$want" ]] && break
done
if [[ $pasted == "$want" ]]; then ok "paste of $total characters"; else
    echo "FAIL: the paste shows:"; echo "$pasted"; failures=$((failures + 1)); fi

# Esc cancels a paste: the line stops short.
fresh
printf "%s\n" "${lines[0]}" | xclip -selection clipboard
xdotool key ctrl+v
sleep 1
xdotool key Escape
sleep 1.5
cut=$(last_line)
if [[ ${#cut} -gt 12 && ${#cut} -lt $((10 + ${#lines[0]})) && "        > ${lines[0]}" == "$cut"* ]]; then
    ok "Esc cancels a paste after \"${cut#        > }\""
else
    echo "FAIL: a cancelled paste shows \"$cut\""; failures=$((failures + 1))
fi

[[ $failures -eq 0 ]] && echo "OK: typing" || echo "FAIL: $failures checks"
exit $((failures != 0))
' typing "$qel" "$(dirname "$0")/../../../tests/support/window_and_sound.sh"
