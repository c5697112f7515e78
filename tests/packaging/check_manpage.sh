#!/usr/bin/env bash
# The manual page formats without a single warning and names the version being built.
set -euo pipefail
page=$1 version=$2
warnings=$({ MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null; } 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
if ! grep -Eq "^\.TH STRUCTA-CLI 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"Structa $version\"" "$page"; then
    echo "$page: the .TH line does not name Structa $version"
    exit 1
fi
