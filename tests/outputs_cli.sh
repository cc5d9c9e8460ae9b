#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every output of qel-headless and qel-asm against every kind of target: a regular file is replaced
# (its mode kept), a symbolic link's target is replaced (the link stays), a FIFO and a character device
# (a null device made here, or a link to /dev/null where no device can be made, so that no fault can
# replace the system's) are written in place, a directory is refused before the run. Then what the command line refuses
# before a run, the exit statuses, and the temporary files an interrupted run leaves (none).
# Arguments: QEL_HEADLESS QEL_ASM
set -u
headless=$(realpath "$1") asm=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; status=1; }
status=0
cd "$tmp"
is_old() { printf old | cmp -s - "$1"; }

# A program that saves a tape block: the monitor's O command over three bytes.
save_keys='M 100<Enter>11<Enter>.<Enter>O 100,102<Enter>'
printf ' ORG 100H\n DB 1,2,3\n' >src.asm

# qel-headless OUTPUT: the option and what a run gives it.
run_headless() { # OPTION PATH
    case $1 in
        --tape-out) timeout 60 "$headless" --keys "$save_keys" --run 0.5 --tape-out "$2" ;;
        --trace) timeout 60 "$headless" --run 0.1 --trace "$2" --trace-limit 100 ;;
        *) timeout 60 "$headless" --run 0.2 "$1" "$2" ;;
    esac
}
run_asm() { # OPTION PATH
    case $1 in
        -o) timeout 60 "$asm" src.asm -o "$2" ;;
        *) timeout 60 "$asm" src.asm -o asm-main.bin "$1" "$2" ;;
    esac
}

for program in headless asm; do
    if [ $program = headless ]; then
        outputs="--screenshot --save-state --dump-memory --trace --wav --tape-out"
    else
        outputs="-o --listing --symbols"
    fi
    for option in $outputs; do
        for target in regular symlink fifo device directory; do
            what="$program $option to a $target"
            rm -rf t && mkdir t
            case $target in
                regular) printf old >t/out && chmod 640 t/out ;;
                symlink) printf old >t/real && ln -s real t/out ;;
                fifo) mkfifo t/out && (cat t/out >t/read &) ;;
                device) # a null device of our own: a faulty program run as root must not replace /dev/null
                    mknod t/out c 1 3 2>/dev/null || ln -s /dev/null t/out ;;
                directory) mkdir t/out ;;
            esac
            path=t/out
            err=$(run_$program "$option" "$path" 2>&1 >/dev/null)
            code=$?
            [ $target = fifo ] && sleep 0.2
            case $target in
                regular)
                    [ $code -eq 0 ] || fail "$what: status $code: $err"
                    [ -f t/out ] && ! is_old t/out && [ -s t/out ] || fail "$what: not replaced"
                    [ "$(stat -c %a t/out)" = 640 ] || fail "$what: the mode is not kept" ;;
                symlink)
                    [ $code -eq 0 ] || fail "$what: status $code: $err"
                    [ -L t/out ] || fail "$what: the link is replaced"
                    ! is_old t/real && [ -s t/real ] || fail "$what: the link's target is not written" ;;
                fifo)
                    [ $code -eq 0 ] || fail "$what: status $code: $err"
                    [ -p t/out ] || fail "$what: the FIFO is replaced"
                    [ -s t/read ] || fail "$what: nothing reached the FIFO's reader" ;;
                device)
                    [ $code -eq 0 ] || fail "$what: status $code: $err"
                    [ -c t/out ] || [ -L t/out ] && [ -c "$(readlink -f t/out)" ] || fail "$what: the device is replaced" ;;
                directory)
                    [ $code -eq 2 ] || [ $program = asm -a $code -eq 1 ] || fail "$what: status $code"
                    grep -q "t/out: is a directory" <<<"$err" || fail "$what: the message: $err" ;;
            esac
            leftover=$(find t -name '*.part-*')
            [ -z "$leftover" ] || fail "$what: a temporary file is left: $leftover"
        done
    done
done

# Empty names are usage errors, for every file option.
for option in --rom --font --tape --screenshot --tape-out --trace --dump-memory --save-state --load-state --wav; do
    err=$(timeout 20 "$headless" "$option" "" --run 0 2>&1)
    [ $? -eq 2 ] || fail "$option \"\" must be a usage error"
    grep -q -- "$option: expected a file name, got ''" <<<"$err" || fail "$option \"\": the message: $err"
done
for args in "src.asm -o ''" "src.asm -o x --listing ''" "src.asm -o x --symbols ''" "'' -o x"; do
    eval timeout 20 "$asm" "$args" >/dev/null 2>&1
    [ $? -eq 2 ] || fail "qel-asm $args must be a usage error"
done

# One wording for errors; a single-valued option given twice is a usage error; --help and --version
# anywhere on the line, with one version for the three programs.
err=$("$headless" --speed nan 2>&1)
[ $? -eq 2 ] && grep -qx "qel-headless: --speed: expected a number from 0.1 to 1000, got 'nan'" <<<"$err" ||
    fail "the --speed message: $err"
for args in "--keys A --keys B" "--screenshot a.png --screenshot b.png" "--run 1 --run 2"; do
    err=$(eval "$headless" "$args" 2>&1)
    [ $? -eq 2 ] && grep -q "given more than once" <<<"$err" || fail "qel-headless $args: $err"
done
err=$("$asm" src.asm -o a.bin -o b.bin 2>&1)
[ $? -eq 2 ] && grep -q "^qel-asm: -o: given more than once" <<<"$err" || fail "qel-asm -o twice: $err"
"$headless" --run 1 --help | grep -q -- "--tape FILE" || fail "qel-headless --run 1 --help"
"$headless" --bogus --help >/dev/null || fail "--help after an unknown option"
"$asm" src.asm --help | grep -q -- "--symbols" || fail "qel-asm src.asm --help"
v1=$("$headless" --run 1 --version) || fail "qel-headless --version fails"
v2=$("$asm" --version) || fail "qel-asm --version fails"
[ "${v1#qel-headless }" = "${v2#qel-asm }" ] && [ -n "${v1#qel-headless }" ] || fail "versions differ: $v1 / $v2"

# Outputs are checked before the run: a missing folder ends an 11-day run at once.
err=$(timeout 10 "$headless" --run 1000000 --screenshot nodir/x.png 2>&1)
[ $? -eq 2 ] && grep -q "nodir/x.png: the folder nodir does not exist" <<<"$err" || fail "--screenshot nodir/x.png: $err"
# A WAV file holds 4 GiB: a run whose sound could pass it is refused at once, with the limit.
err=$(timeout 10 "$headless" --run 50000 --wav long.wav 2>&1)
[ $? -eq 2 ] && grep -q "4 GiB" <<<"$err" || fail "--wav of 50000 s: $err"
[ ! -e long.wav ] || fail "--wav of 50000 s left a file"
# Two outputs at one file.
timeout 10 "$headless" --run 0 --screenshot same --dump-memory same 2>/dev/null
[ $? -eq 2 ] || fail "two outputs at one file must be refused"

# A failed tape load or save has a status of its own, and the message names the file and the reason.
err=$(timeout 20 "$headless" --tape missing.rkp --keys 'I<Enter>' --run 0.5 2>&1)
[ $? -eq 4 ] && grep -q "missing.rkp: File not found" <<<"$err" || fail "--tape missing.rkp: $err"
mkdir -p folder.rkp
err=$(timeout 20 "$headless" --tape folder.rkp --keys 'I<Enter>' --run 0.5 2>&1)
[ $? -eq 4 ] && grep -q "folder.rkp: File access denied (is a directory)" <<<"$err" || fail "--tape a folder: $err"

# An interrupted run removes its temporary files and exits with 128 + the signal.
for signal in INT TERM HUP; do
    rm -f trace.txt trace.txt.part-*
    "$headless" --run 100000 --trace trace.txt --trace-limit 100000000 >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 50); do ls trace.txt.part-* >/dev/null 2>&1 && break; sleep 0.1; done
    ls trace.txt.part-* >/dev/null 2>&1 || fail "SIG$signal: no visible temporary trace file while running"
    kill -s $signal $pid
    wait $pid
    code=$?
    number=$(kill -l $signal)
    [ $code -eq $((128 + number)) ] || fail "SIG$signal: status $code, not $((128 + number))"
    [ -z "$(ls trace.txt* 2>/dev/null)" ] || fail "SIG$signal left $(ls trace.txt*)"
done

# qel-headless: no output replaces an input of the run, however it is named (the same name, a link, a
# hard link): a usage error naming both options, and the input kept.
"$headless" --run 0.1 --record in.qelmov && "$headless" --run 0.1 --save-state in.snap || fail "making the inputs"
printf ' ORG 0\n DB 0\n' >g.asm && "$asm" g.asm -o g.rkp >/dev/null || fail "making g.rkp"
head -c 8192 /dev/zero >r.bin && head -c 8192 /dev/zero >f.bin && printf 'START 0000\n' >g.sym
ln -sf in.qelmov link.qelmov && ln -f r.bin hard.bin
while read -r iopt ifile oopt ofile; do
    cp -p "$ifile" keep
    err=$(timeout 20 "$headless" "$iopt" "$ifile" "$oopt" "$ofile" --run 0.1 2>&1)
    code=$?
    what="$iopt $ifile $oopt $ofile"
    [ $code -eq 2 ] || fail "$what: status $code: $err"
    grep -q -- "$oopt: .*$iopt" <<<"$err" || fail "$what: the message names both: $err"
    cmp -s keep "$ifile" || fail "$what: the input was changed"
done <<'CASES'
--replay in.qelmov --screenshot in.qelmov
--replay in.qelmov --save-state link.qelmov
--replay in.qelmov --wav in.qelmov
--replay in.qelmov --trace in.qelmov
--replay in.qelmov --dump-memory in.qelmov
--tape g.rkp --screenshot g.rkp
--tape g.rkp --tape-out g.sym
--rom r.bin --dump-memory hard.bin
--font f.bin --screenshot f.bin
--load-state in.snap --save-state in.snap
CASES
"$headless" --tape g.rkp --run 0.1 --screenshot new.png || fail "an output beside the inputs is written"

# A read-only output is refused before the run, as cp refuses it, and is kept.
printf old >ro.png && chmod 444 ro.png
err=$(timeout 20 "$headless" --run 0.1 --screenshot ro.png 2>&1)
[ $? -eq 2 ] && grep -q "ro.png: Permission denied" <<<"$err" || fail "a read-only --screenshot: $err"
is_old ro.png || fail "a read-only output was replaced"

# A run killed outright (SIGKILL) leaves its temporary file, named with its process id; the next run that
# writes into the folder removes it, and never the temporary of a run still writing.
rm -rf k && mkdir k
"$headless" --run 100000 --trace k/trace.txt --trace-limit 100000000 >/dev/null 2>&1 &
killed=$!
"$headless" --run 100000 --trace k/live.txt --trace-limit 100000000 >/dev/null 2>&1 &
live=$!
for _ in $(seq 50); do ls k/trace.txt.part-$killed-* k/live.txt.part-$live-* >/dev/null 2>&1 && break; sleep 0.1; done
ls k/trace.txt.part-$killed-* >/dev/null 2>&1 || fail "no temporary trace named with the process id $killed"
kill -KILL $killed
wait $killed 2>/dev/null
ls k/trace.txt.part-$killed-* >/dev/null 2>&1 || fail "SIGKILL: the temporary file is gone already"
"$headless" --run 0.1 --screenshot k/shot.png || fail "a run after the killed one"
[ -z "$(ls k/trace.txt.part-* 2>/dev/null)" ] || fail "the dead run's temporary is left: $(ls k)"
ls k/live.txt.part-$live-* >/dev/null 2>&1 || fail "the running writer's temporary was removed"
kill -TERM $live
wait $live 2>/dev/null

# qel-asm: an output that names an input is refused and the input kept; outputs are all or nothing.
printf ' ORG 0\n INCLUDE lib.inc\n' >same.asm
printf ' NOP\n' >lib.inc
for args in "-o same.asm" "-o out.bin --listing same.asm" "-o out.bin --symbols lib.inc" \
    "-o out.bin --listing out.bin"; do
    err=$("$asm" same.asm $args 2>&1)
    [ $? -eq 2 ] || fail "qel-asm same.asm $args must be refused: $err"
    [ "$(cat same.asm)" = "$(printf ' ORG 0\n INCLUDE lib.inc')" ] && [ "$(cat lib.inc)" = " NOP" ] ||
        fail "qel-asm same.asm $args changed a source"
done
[ ! -e out.bin ] || fail "a refused assembly wrote its output"
# A full disk (a file size limit, inherited by the tool): no output changes, no temporary file is left.
{ printf ' ORG 0\n'; for _ in $(seq 400); do printf ' DB 1,2,3,4,5,6,7,8\n'; done; } >big.asm
printf old >big.bin
printf old >big.lst
err=$(trap '' XFSZ && ulimit -f 2 && "$asm" big.asm -o big.bin --listing big.lst --symbols big.sym 2>&1)
code=$?
[ $code -eq 1 ] && grep -q "File too large" <<<"$err" || fail "qel-asm on a full disk: status $code: $err"
is_old big.bin && is_old big.lst && [ ! -e big.sym ] || fail "a failed assembly changed an output"
[ -z "$(ls ./*.part-* 2>/dev/null)" ] || fail "a failed assembly left $(ls ./*.part-*)"

[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
