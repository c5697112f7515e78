#!/usr/bin/env bash
# Loads the file types into a scratch MIME database and asks GIO, which file managers use, for the type of
# each example: packets copied under names without an extension (their content alone tells them), schemas
# by their name (plain text has nothing to sniff).
set -euo pipefail
mime_xml=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data/mime/packages"
cp "$mime_xml" "$scratch/data/mime/packages/"
export XDG_DATA_HOME=$scratch/data XDG_DATA_DIRS=/usr/share
update-mime-database "$scratch/data/mime"

failures=0
expect() {
    local file=$1 wanted=$2 got
    got=$(gio info -a standard::content-type "$file" | sed -n 's/^ *standard::content-type: //p')
    if [ "$got" = "$wanted" ]; then
        echo "ok   ${file#"$scratch"/}: $got"
    else
        echo "FAIL ${file#"$scratch"/}: $got, expected $wanted"
        failures=$((failures + 1))
    fi
}

for f in "$source"/tests/packet/data/*.cds; do
    cp "$f" "$scratch/$(basename "$f" .cds)-binary"
    expect "$scratch/$(basename "$f" .cds)-binary" application/x-structa-packet
done
for f in "$source"/tests/packet/data/*.xml; do
    cp "$f" "$scratch/$(basename "$f" .xml)-xml"
    expect "$scratch/$(basename "$f" .xml)-xml" application/x-structa-packet+xml
done
# The same packet written as the reader also takes it: without the declaration, after a byte-order mark,
# the root's attributes on the next line, a comment before the root.
xml=$source/tests/packet/data/every-type-utf8.xml
sed 1d "$xml" >"$scratch/undeclared"
{ printf '\xef\xbb\xbf'; cat "$xml"; } >"$scratch/byte-order-mark"
{ printf '\xef\xbb\xbf'; sed 1d "$xml"; } >"$scratch/byte-order-mark-undeclared"
sed 's/^<datapacket /<datapacket\n/' "$xml" >"$scratch/root-broken-line"
sed '1a <!-- written by hand, the root element follows this comment of some length -->' "$xml" >"$scratch/commented"
for f in undeclared byte-order-mark byte-order-mark-undeclared root-broken-line commented; do
    expect "$scratch/$f" application/x-structa-packet+xml
done
# Named as Structa saves them: a packet's content beats the .xml of its name, and other XML keeps its type.
cp "$xml" "$scratch/saved.xml"
expect "$scratch/saved.xml" application/x-structa-packet+xml
cp "$scratch/undeclared" "$scratch/undeclared.xml"
expect "$scratch/undeclared.xml" application/x-structa-packet+xml
printf '<?xml version="1.0" encoding="UTF-8"?>\n<datapackets version="1"/>\n' >"$scratch/other.xml"
expect "$scratch/other.xml" application/xml
printf '<settings>\n <datapacket version="1"/>\n</settings>\n' >"$scratch/undeclared-other.xml"
expect "$scratch/undeclared-other.xml" application/xml
for f in "$source"/examples/*.schema; do
    expect "$f" application/x-structa-schema
done

# What is not ours stays what it was: other XML, a signature damaged by a text transfer.
printf '<?xml version="1.0" encoding="UTF-8"?>\n<datapackets version="1"/>\n' >"$scratch/other-xml"
expect "$scratch/other-xml" application/xml
printf '\x8fSDP\n\x1a\n\x01\x00\x00\x00' >"$scratch/damaged-binary"
got=$(gio info -a standard::content-type "$scratch/damaged-binary" | sed -n 's/^ *standard::content-type: //p')
if [ "$got" = application/x-structa-packet ]; then
    echo "FAIL damaged-binary: taken for a packet"
    failures=$((failures + 1))
fi
exit $((failures > 0))
