#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs and core (the cross build in $QEL_WINDOWS_BUILD) under Debian's wine, against the
# native ones. Console programs only: wine needs no display. One check per call:
#   prefix                 make the wine prefix ($WINEPREFIX) the other checks share, once
#   asm QEL_ASM QEL_DISASM qel-asm.exe writes the same bytes as qel-asm for the ROM, every example and
#                          a source with a Cyrillic name, and the same messages for a bad source;
#                          qel-disasm.exe the same sources as qel-disasm for the examples
#   headless QEL_HEADLESS  qel-headless.exe prints the same screen and writes the same PNG and WAV files
#                          and the same snapshot for every example
#   core CORE_DIGEST CORE  core_digest.exe over qel_libretro.dll prints what core_digest prints over the
#                          native core: the same frames, samples and states over 3000 frames
#   files                  system_files_check.exe: the Windows forms of the file reader and writer
# Wine and the Windows build must be there: a missing one fails the check, never skips it.
set -u
check=$1
shift
fail() { echo "FAIL: $*"; exit 1; }
for v in QEL_WINE QEL_WINEBOOT QEL_WINDOWS_BUILD WINEPREFIX QEL_EXAMPLES_DIR QEL_SOURCE_DIR; do
    [ -n "${!v:-}" ] || fail "$v is not set"
done
[ -x "$QEL_WINE" ] || fail "wine ($QEL_WINE) is not installed: scripts/install-deps"
win=$QEL_WINDOWS_BUILD
wine() { timeout 300 "$QEL_WINE" "$@"; }
need() { [ -f "$win/$1" ] || fail "$win/$1 is missing: the Windows build (target windows) did not run"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A run's start: the game's first address, from its RKP header.
start_of() { od -An -tx1 -N2 "$1" | tr -d ' \n' | tr a-f A-F; }

case $check in
prefix)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        timeout 300 "$QEL_WINEBOOT" --init >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log"; fail "wineboot"; }
    fi
    "$(dirname "$QEL_WINE")/wineserver" -w 2>/dev/null || true
    [ -f "$WINEPREFIX/system.reg" ] || fail "no wine prefix in $WINEPREFIX"
    echo "wine prefix $WINEPREFIX ($("$QEL_WINE" --version))"
    ;;
asm)
    need qel-asm.exe
    need qel-disasm.exe
    asm=$1 disasm=$2
    mkdir "$tmp/native" "$tmp/windows"
    # As the build runs it: in the source's folder, the file named without it.
    cd "$QEL_SOURCE_DIR/resources" || exit 1
    for side in native windows; do
        program=$asm
        [ $side = windows ] && program="wine $win/qel-asm.exe"
        $program monitor.asm -o "$tmp/$side/rom.bin" --format bin --origin 0xE000 --size 8192 --fill 0xFF \
            --listing "$tmp/$side/monitor.lst" --symbols "$tmp/$side/monitor.sym" || fail "$side qel-asm: monitor.asm"
    done
    cd "$QEL_SOURCE_DIR/examples" || exit 1
    for source in *.asm; do
        name=${source%.asm}
        for side in native windows; do
            program=$asm
            [ $side = windows ] && program="wine $win/qel-asm.exe"
            $program "$source" -o "$tmp/$side/$name.rkp" --format rkp --listing "$tmp/$side/$name.lst" \
                --symbols "$tmp/$side/$name.sym" || fail "$side qel-asm: $source"
        done
    done
    # The disassembler, from the native assembler's games and symbols.
    for game in "$tmp"/native/*.rkp; do
        name=$(basename "$game" .rkp)
        "$disasm" "$game" -o "$tmp/native/$name.dis.asm" || fail "qel-disasm: $name.rkp"
        wine "$win/qel-disasm.exe" "$game" -o "$tmp/windows/$name.dis.asm" || fail "qel-disasm.exe: $name.rkp"
    done
    # Names beyond any one code page, in UTF-8 on the command line.
    printf ' ORG 100H\n DB 1,2,3\n' >"$tmp/игра.asm"
    cd "$tmp" || exit 1
    "$asm" игра.asm -o "native/игра.rkp" --format rkp --listing "native/список.lst" || fail "qel-asm: игра.asm"
    wine "$win/qel-asm.exe" игра.asm -o "windows/игра.rkp" --format rkp --listing "windows/список.lst" ||
        fail "qel-asm.exe: игра.asm"
    # A source with an error: the same messages and the same status.
    printf ' ORG 100H\n MVI A,\n DB 1\n JMP NOWHERE\n' >"$tmp/bad.asm"
    "$asm" "$tmp/bad.asm" -o "$tmp/native/bad.bin" >"$tmp/native/bad.txt" 2>&1
    echo "status $?" >>"$tmp/native/bad.txt"
    wine "$win/qel-asm.exe" "$tmp/bad.asm" -o "$tmp/windows/bad.bin" >"$tmp/windows/bad.txt" 2>&1
    echo "status $?" >>"$tmp/windows/bad.txt"
    tr -d '\r' <"$tmp/windows/bad.txt" >"$tmp/bad.txt" && mv "$tmp/bad.txt" "$tmp/windows/bad.txt"
    diff -r "$tmp/native" "$tmp/windows" || fail "qel-asm.exe wrote other bytes than qel-asm"
    echo "qel-asm.exe and qel-asm: the same $(ls "$tmp/native" | wc -l) files, byte for byte"
    ;;
headless)
    need qel-headless.exe
    headless=$1
    mkdir "$tmp/native" "$tmp/windows"
    for game in "$QEL_EXAMPLES_DIR"/*.rkp; do
        name=$(basename "$game" .rkp)
        keys="<wait 40ms>I<Enter>G$(start_of "$game")<Enter><wait 1s><hold Right 200ms>2 4<Enter>"
        for side in native windows; do
            program=$headless
            [ $side = windows ] && program="wine $win/qel-headless.exe"
            $program --tape "$game" --keys "$keys" --run 3 --text --screenshot "$tmp/$side/$name.png" \
                --wav "$tmp/$side/$name.wav" --save-state "$tmp/$side/$name.qss" >"$tmp/$side/$name.txt" ||
                fail "$side qel-headless: $name"
        done
        tr -d '\r' <"$tmp/windows/$name.txt" >"$tmp/$name.txt" && mv "$tmp/$name.txt" "$tmp/windows/$name.txt"
    done
    diff -r "$tmp/native" "$tmp/windows" || fail "qel-headless.exe's outputs differ from qel-headless's"
    echo "qel-headless.exe and qel-headless: the same screens, PNG, WAV and snapshots for" \
        "$(ls "$QEL_EXAMPLES_DIR"/*.rkp | wc -l) examples"
    ;;
core)
    need qel_libretro.dll
    need core_digest.exe
    digest=$1 core=$2
    game=$QEL_EXAMPLES_DIR/snake.rkp
    "$digest" "$core" "$game" >"$tmp/native.txt" || fail "core_digest over the native core"
    wine "$win/core_digest.exe" "$win/qel_libretro.dll" "$game" >"$tmp/windows.txt" ||
        fail "core_digest.exe over qel_libretro.dll"
    tr -d '\r' <"$tmp/windows.txt" >"$tmp/windows.lf"
    cat "$tmp/native.txt"
    diff "$tmp/native.txt" "$tmp/windows.lf" || fail "the Windows core ran to other frames, samples or states"
    echo "qel_libretro.dll under wine and the native core: the same digests"
    ;;
files)
    need system_files_check.exe
    mkdir "$tmp/files"
    wine "$win/system_files_check.exe" "Z:${tmp//\//\\}\\files" ||
        fail "the Windows file calls"
    ;;
*) fail "unknown check $check" ;;
esac
