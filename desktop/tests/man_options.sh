#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A manual page matches its program's --help: every option that --help prints is in the page, and
# every option the page mentions is printed by --help (--help itself may be in the page: it is how the
# text was shown). groff formats the page without warnings.
# Arguments: PROGRAM PAGE PAGE_SOURCE (the source is named in the messages)
set -u
exe=$1 page=$2 source=$3
name=$(basename "$exe")
fail() { echo "FAIL: $*"; exit 1; }

help=$("$exe" --help) || fail "$name --help fails"
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about $source: $warnings"
# One line per paragraph (no breaks, so no hyphenation), plain ASCII with \- as -.
text=$(groff -man -Tascii -P-cbou -rLL=5000n -rHY=0 "$page" 2>/dev/null) || fail "groff cannot format $source"

# Words that start with - or -- after a space, a bracket, a bar or the line's start.
options() { grep -oE '(^|[][ 	|(,])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[^-]+//' | sort -u; }
help_options=$(options <<<"$help")
page_options=$(options <<<"$text")

status=0
for o in $help_options; do
    grep -qxF -- "$o" <<<"$page_options" ||
        { echo "FAIL: '$name --help' prints $o, but the manual page $source does not mention it"; status=1; }
done
for o in $page_options; do
    [ "$o" = --help ] && continue
    grep -qxF -- "$o" <<<"$help_options" ||
        { echo "FAIL: the manual page $source mentions $o, but '$name --help' does not print it"; status=1; }
done
[ $status -eq 0 ] && echo "$name: the page and --help agree on" $help_options
exit $status
