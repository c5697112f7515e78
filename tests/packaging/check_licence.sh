#!/usr/bin/env bash
# One licence in every place that names it: LICENSE at the root, the Debian copyright file (Expat, with the
# same words) and the AppStream metainfo (MIT).
set -euo pipefail
source_dir=$1 metainfo=$2
copyright=$source_dir/packaging/debian/copyright
fail() {
    echo "FAIL: $*"
    exit 1
}
grep -qx 'License: Expat' <(awk '/^Files: \*$/ { p = 1 } p && /^License:/ { print; exit }' "$copyright") ||
    fail "the copyright file's Files: * paragraph is not under License: Expat"
# The stand-alone paragraph's text, unindented, a lone "." an empty line.
awk '/^License: Expat$/ { p = 1; next } p && /^$/ { p = 0 } p && /^[^ ]/ { exit } p { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' \
    "$copyright" >"${TMPDIR:-/tmp}/expat.$$"
trap 'rm -f "${TMPDIR:-/tmp}/expat.$$"' EXIT
[ -s "${TMPDIR:-/tmp}/expat.$$" ] || fail "the copyright file has no License: Expat paragraph with its text"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | diff -u - "${TMPDIR:-/tmp}/expat.$$" ||
    fail "LICENSE and the copyright file's Expat text differ"
grep -q '^Copyright (c) [0-9]\{4\} The Structa authors$' "$source_dir/LICENSE" || fail "LICENSE names no copyright holder"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo's project_license is not MIT"
