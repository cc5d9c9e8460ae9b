#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The RKP file type: the XML is well formed, and update-mime-database (as the desktop runs it) takes it
# without complaint and maps *.rkp to the type, with our icon.
# Arguments: MIME_XML MIME_TYPE APP_ID BUILD_DIR_FOR_SCRATCH
set -u
xml=$1 mime=$2 id=$3 scratch=$4
fail() { echo "FAIL: $*"; exit 1; }

xmllint --noout "$xml" || fail "xmllint rejects $xml"

tmp=$(mktemp -d "$scratch/mime.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/mime/packages" && cp "$xml" "$tmp/mime/packages/"
warnings=$(XDG_DATA_DIRS=$tmp update-mime-database "$tmp/mime" 2>&1) || fail "update-mime-database failed: $warnings"
[ -z "$warnings" ] || fail "update-mime-database complains: $warnings"
grep -qx "[0-9]*:$mime:\*\.rkp" "$tmp/mime/globs2" || fail "*.rkp is not mapped to $mime"
grep -qx "$mime:$id" "$tmp/mime/icons" || fail "$mime does not show the icon $id"
grep -q "^$mime\$" "$tmp/mime/types" || fail "$mime is not among the known types"
echo "$mime: *.rkp, icon $id"
