#!/usr/bin/env bash
# The manual page formats without a single warning and names the version being built.
set -euo pipefail
page=$1 version=$2
warnings=$({ MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null; } 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
# The title is the page's name in capitals: Structa.1 is STRUCTA, structa-cli.1 STRUCTA-CLI.
title=$(basename "$page" .1 | tr '[:lower:]' '[:upper:]')
if ! grep -Eq "^\.TH $title 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"Structa $version\"" "$page"; then
    echo "$page: the .TH line does not name Structa $version"
    exit 1
fi
