#!/usr/bin/env bash
# The metainfo as software centres read it: valid with nothing but pedantic hints (shown, not failed on), and
# no address that leads nowhere, such as the names reserved for examples.
set -euo pipefail
metainfo=$1
appstreamcli validate --no-net --strict --pedantic --explain "$metainfo"
placeholders=$(grep -oE '[a-z]+://[^<"[:space:]]+' "$metainfo" |
    grep -E '^[a-z]+://([^/]*\.)?(example(\.(com|net|org))?|test|invalid|localhost)(:[0-9]+)?(/|$)' || true)
if [ -n "$placeholders" ]; then
    echo "FAIL: placeholder addresses: $placeholders"
    exit 1
fi
