#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package: CPack builds it, dpkg -x unpacks it into a scratch root, where the files lie in
# the desktop's places under /usr and are exactly the files that cmake --install installs; its
# dependencies come from dpkg-shlibdeps, and the unpacked programs run.
# Arguments: VERSION BUILD_DIR EXAMPLES_DIR APP_ID MIME_TYPE "ICON_SIZES" "PROGRAMS"
set -u
version=$1 build=$2 examples=$3 id=$4 mime=$5 sizes=$6 programs=$7
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/lib.sh"

tmp=$(mktemp -d "$build/desktop/deb-package.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} .deb files, not one"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = qel ] || fail "the package is not named qel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
libs="libc6 libstdc++6"
[[ " $programs " == *" qel "* ]] && libs+=" libqt6widgets6"
for lib in $libs; do
    [[ "$depends" =~ (^|, )"$lib"( |,|$) ]] || fail "Depends ($depends) lacks $lib: dpkg-shlibdeps did not run?"
done

dpkg -x "$deb" "$tmp/root" || fail "dpkg -x failed"
check_tree "$tmp/root/usr" "$examples" "$id" "$mime" "$sizes" "$programs"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install failed"
list() { (cd "$1" && find . ! -type d | sort); }
if ! diff -u --label "cmake --install" --label "$(basename "$deb")" <(list "$tmp/prefix") <(list "$tmp/root/usr"); then
    fail "the package's files (+) differ from those cmake --install installs (-)"
fi
[ -z "$(cd "$tmp/root" && find . ! -type d ! -path './usr/*')" ] || fail "the package has files outside /usr"
echo "$(basename "$deb"): $(list "$tmp/root/usr" | wc -l) files as installed; Depends: $depends"
