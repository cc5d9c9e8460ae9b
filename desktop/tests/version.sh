#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one version (project(VERSION)) reaches every program's --version and every manual page's header.
# Arguments: VERSION "PROGRAM_PATHS" "MAN_PAGES"
set -u
version=$1 programs=$2 pages=$3
status=0
for exe in $programs; do
    name=$(basename "$exe")
    got=$("$exe" --version 2>&1)
    [ "$got" = "$name $version" ] || { echo "FAIL: '$name --version' prints '$got', not '$name $version'"; status=1; }
done
for page in $pages; do
    grep -q "^\.TH .* \"QEL $version\" " "$page" || { echo "FAIL: $page's .TH does not name QEL $version"; status=1; }
done
[ $status -eq 0 ] && echo "version $version in:" $(for p in $programs; do basename "$p"; done) "and the manual pages"
exit $status
