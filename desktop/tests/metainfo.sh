#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AppStream entry passes appstreamcli's validation (without the network), in the form installed
# and in the form with a home page and screenshots; its newest release is the project's version.
# Arguments: VERSION METAINFO...
set -u
version=$1
shift
fail() { echo "FAIL: $*"; exit 1; }

for f in "$@"; do
    appstreamcli validate --no-net "$f" || fail "appstreamcli validate rejects $f"
done
newest=$(grep -o -m1 '<release version="[^"]*"' "$1" | cut -d'"' -f2)
[ "$newest" = "$version" ] ||
    fail "the newest <release> in the metainfo is '$newest', but the project's version is $version: add a release"
