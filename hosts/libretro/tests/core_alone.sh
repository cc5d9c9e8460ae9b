#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The libretro core built alone (QEL_LIBRETRO_ONLY, with libstdc++, libgcc and zlib linked in), as
# `make libretro STATIC=ON` builds it: its configuration looks for nothing but the compiler, zlib and
# libretro.h; it needs only libc, libm and the loader; it exports the retro_* entry points alone; installed under
# /usr it goes where Debian's RetroArch looks (libretro_directory and libretro_info_path in
# /etc/retroarch.cfg); and it runs as the whole build's core does (the same digests of core_digest).
# Arguments: SOURCE_DIR WORK_DIR CORE_DIGEST CORE GAME
set -u
src=$1 work=$2 digest=$3 core=$4 game=$5
fail() { echo "FAIL: $*"; exit 1; }
build=$work/build
rm -rf "$work/stage"
mkdir -p "$work"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_LIBRETRO_ONLY=ON -DQEL_STATIC_RUNTIME=ON \
    -DQEL_WERROR=ON >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the core alone does not configure"; }
cmake --build "$build" -j 4 --target qel_libretro >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log"; fail "the core alone does not build"; }
alone=$build/hosts/libretro/qel_libretro.so

looked_for=$(grep -E '^(GTest_DIR|Qt6_DIR|QEL_RETROARCH|QEL_EMCMAKE|QEL_WINE|QEL_MINGW_CXX)[:=]' "$build/CMakeCache.txt")
[ -z "$looked_for" ] || fail "the core alone looked for more than it needs: $looked_for"

needed=$(readelf -d "$alone" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
others=$(printf '%s\n' $needed | grep -Ev '^(libc\.so\.6|libm\.so\.6|ld-linux.*\.so\.[0-9]+)$')
[ -z "$others" ] || fail "the static core needs $others besides libc, libm and the loader"
exported=$(nm -D --defined-only "$alone" | awk '{print $3}' | grep -v '^retro_')
[ -z "$exported" ] || fail "the core exports more than the retro_* entry points: $exported"

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null || fail "the core alone does not install"
cores=$(sed -n 's/^libretro_directory = "\(.*\)"/\1/p' /etc/retroarch.cfg)
infos=$(sed -n 's/^libretro_info_path = "\(.*\)"/\1/p' /etc/retroarch.cfg)
[ -n "$cores" ] && [ -n "$infos" ] || fail "/etc/retroarch.cfg names no cores or info folder"
installed=$(cd "$work/stage" && find . -type f | sort | tr '\n' ' ')
expected=$(printf '%s\n' ".${cores%/}/qel_libretro.so" ".${infos%/}/qel_libretro.info" | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "installed $installed where RetroArch looks for $expected"

"$digest" "$core" "$game" >"$work/whole.txt" 2>/dev/null || fail "core_digest over the whole build's core"
"$digest" "$alone" "$game" >"$work/alone.txt" 2>/dev/null || fail "core_digest over the core alone"
diff "$work/whole.txt" "$work/alone.txt" || fail "the core alone runs otherwise than the whole build's"
echo "the core alone: $(stat -c %s "$alone") bytes, needs $needed; installed as $installed"
