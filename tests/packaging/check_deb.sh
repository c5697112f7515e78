#!/usr/bin/env bash
# Makes the Debian package from the build, checks its control fields and file list, runs lintian on it,
# unpacks it and runs the unpacked programs.
set -euo pipefail
build=$1 version=$2 with_cli=$3 hardened=$4 release_date=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    fail "cpack"
fi
deb=$scratch/out/structa_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$scratch/out")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = structa ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = devel ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no extended Description"
! field Description | awk 'length > 80 { print; bad = 1 } END { exit !bad }' || fail "Description lines over 80"
# Taken from the binaries, with the versions their symbols need.
depends=$(field Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks a versioned $lib"
done

# Exactly what an installation holds, nothing the program does not use.
expected=(
    usr/bin/Structa
    usr/share/doc/structa/changelog.gz
    usr/share/doc/structa/copyright
    usr/share/applications/org.structa.Structa.desktop
    usr/share/doc/structa/examples/customer.schema
    usr/share/doc/structa/examples/order.schema
    usr/share/doc/structa/examples/timesheet.schema
    usr/share/doc/structa/packet-binary.md
    usr/share/doc/structa/packet-xml.md
    usr/share/doc/structa/packet.xsd
    usr/share/doc/structa/schema-format.md
    usr/share/icons/hicolor/scalable/apps/org.structa.Structa.svg
    usr/share/man/man1/Structa.1.gz
    usr/share/metainfo/org.structa.Structa.metainfo.xml
    usr/share/mime/packages/org.structa.Structa.xml
)
for size in 16 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/org.structa.Structa.png")
done
if [ "$with_cli" = 1 ]; then
    expected+=(usr/bin/structa-cli usr/share/man/man1/structa-cli.1.gz usr/share/lintian/overrides/structa)
fi
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$scratch/actual"
diff -u "$scratch/expected" "$scratch/actual" || fail "file list"
dpkg-deb --contents "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' || fail "owners"

# Lintian as Debian's archive runs it: an error or a warning fails. Info, pedantic and experimental tags are
# shown, not failed on: they are hints, and a build that is not hardened on purpose (Debug, the sanitizers)
# gives hardening hints. A hardened build must give none of those.
lintian_status=0
lintian --fail-on error,warning --display-info --pedantic --display-experimental --color never "$deb" \
    >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$lintian_status" = 0 ] || fail "lintian"
if [ "$hardened" = 1 ] && grep -E '^[A-Z]: structa: hardening-' "$scratch/lintian.log"; then
    fail "the programs lack hardening that the build asked for"
fi

root=$scratch/root
dpkg-deb --extract "$deb" "$root"
for program in "$root"/usr/bin/*; do
    if ldd "$program" | grep 'not found'; then
        fail "$(basename "$program") misses libraries"
    fi
    file "$program" | grep -q ', stripped' || fail "$(basename "$program") is not stripped"
done
# The changelog's newest entry is this version, released on the day the project names, by the package's
# maintainer.
changelog() { dpkg-parsechangelog -l "$root/usr/share/doc/structa/changelog.gz" -S "$1"; }
[ "$(changelog Version)" = "$version" ] || fail "changelog: newest entry is $(changelog Version), not $version"
[ "$(date -u -d "$(changelog Date)" +%F)" = "$release_date" ] || fail "changelog: dated $(changelog Date)"
[ "$(changelog Maintainer)" = "$(field Maintainer)" ] || fail "changelog: by $(changelog Maintainer)"
# The installed tree as a software centre reads it: metainfo, desktop entry and icon together.
appstreamcli validate-tree --no-net --strict "$root" || fail "appstreamcli validate-tree"
for size in 16 48 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/org.structa.Structa.png" |
        grep -q "PNG image data, $size x $size" || fail "icon ${size}x${size}"
done

# What a file manager asks of the installed tree, with the caches the package's triggers build: which type a
# saved packet is, whatever its name, and which program opens that type.
share=$root/usr/share
XDG_DATA_DIRS=$share update-mime-database "$share/mime"
update-desktop-database "$share/applications"
cp "$share/doc/structa/packet.xsd" "$scratch/not-a-packet.xml"
printf '\x8fSDP\r\n\x1a\n\x01\x00\x00\x00' >"$scratch/binary-packet"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<datapacket version="1">\n' >"$scratch/saved.xml"
for case in binary-packet:application/x-structa-packet saved.xml:application/x-structa-packet+xml \
    not-a-packet.xml:application/xml; do
    file=$scratch/${case%%:*} type=${case#*:}
    got=$(XDG_DATA_HOME=$scratch/none XDG_DATA_DIRS=$share:/usr/share gio info -a standard::content-type "$file" |
        sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$type" ] || fail "installed types: ${case%%:*} is $got, not $type"
done
# GIO offers a desktop entry only when its program is on the PATH.
for type in application/x-structa-packet application/x-structa-packet+xml application/x-structa-schema; do
    handlers=$(PATH=$root/usr/bin:$PATH XDG_DATA_HOME=$scratch/none XDG_DATA_DIRS=$share:/usr/share gio mime "$type")
    grep -qx "Default application for “$type”: org.structa.Structa.desktop" <<<"$handlers" ||
        fail "$type does not open with Structa: $handlers"
done

if [ "$with_cli" = 1 ]; then
    cli=$root/usr/bin/structa-cli
    "$cli" --version | grep -qF "$version" || fail "structa-cli --version does not name $version"
    for schema in "$root"/usr/share/doc/structa/examples/*.schema; do
        "$cli" check "$schema" || fail "structa-cli check $(basename "$schema")"
    done
    "$cli" create "$root/usr/share/doc/structa/examples/customer.schema" -o "$scratch/customer.cds"
    cmp -n 8 "$scratch/customer.cds" <(printf '\x8fSDP\r\n\x1a\n') || fail "structa-cli create wrote no binary packet"
    zcat "$root/usr/share/man/man1/structa-cli.1.gz" | grep -q '^\.TH STRUCTA-CLI 1' || fail "manual page"
else
    echo "structa-cli is not built: its checks are skipped"
fi
echo "ok: $(basename "$deb"), $(stat -c %s "$deb") bytes"
