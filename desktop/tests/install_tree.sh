#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install into a scratch prefix holds the programs, the examples with their sources, and the
# desktop files in their freedesktop places; the installed programs run on their own.
# Arguments: BUILD_DIR EXAMPLES_DIR APP_ID MIME_TYPE "ICON_SIZES" "PROGRAMS"
set -u
build=$1 examples=$2 id=$3 mime=$4 sizes=$5 programs=$6
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/lib.sh"

tmp=$(mktemp -d "$build/desktop/install-tree.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install failed"
check_tree "$tmp/prefix" "$examples" "$id" "$mime" "$sizes" "$programs"
echo "install tree: $(find "$tmp/prefix" -type f | wc -l) files, all in place"
