#!/usr/bin/env bash
# Builds the .deb from a finished build and checks it: the exact file list,
# the dependencies, the desktop entries and AppStream metainfo it installs,
# and lintian without an error.
#   check_deb.sh <build dir> zuvivi|nozuvivi [further expected files...]
set -euo pipefail
BUILD="$1"
WITH_ZUVIVI="$2"
shift 2

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || {
    cat "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
DEBS=("$WORK"/out/*.deb)
[ ${#DEBS[@]} -eq 1 ] || { echo "FAIL: expected one .deb, got ${DEBS[*]}"; exit 1; }
DEB="${DEBS[0]}"
echo "package: $(basename "$DEB")"
fail=0

# Files (directories left out), exactly.
expected=(
    ./usr/bin/Kestrova
    ./usr/bin/packtool
    ./usr/share/applications/org.kestrova.Kestrova.desktop
    ./usr/share/metainfo/org.kestrova.Kestrova.metainfo.xml
    ./usr/share/doc/kestrova/copyright
    ./usr/share/doc/kestrova/changelog.gz
)
icons=(org.kestrova.Kestrova)
if [ "$WITH_ZUVIVI" = zuvivi ]; then
    expected+=(
        ./usr/bin/Zuvivi
        ./usr/share/applications/org.kestrova.Zuvivi.desktop
        ./usr/share/metainfo/org.kestrova.Zuvivi.metainfo.xml
        ./usr/lib/udev/rules.d/70-zuvivi-pedals.rules
    )
    icons+=(org.kestrova.Zuvivi)
fi
for icon in "${icons[@]}"; do
    for size in 16 24 32 48 64 128 256; do
        expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$icon.png")
    done
done
expected+=("$@")
dpkg-deb --fsys-tarfile "$DEB" | tar -t | grep -v '/$' | sort >"$WORK/files"
printf '%s\n' "${expected[@]}" | sort >"$WORK/expected"
if ! diff -u "$WORK/expected" "$WORK/files"; then
    echo "FAIL: file list (- expected, + in the package)"
    fail=1
fi

# Icons are real PNG files of their directory's size.
mkdir -p "$WORK/root"
dpkg-deb -x "$DEB" "$WORK/root"
for icon in "$WORK"/root/usr/share/icons/hicolor/*/apps/*.png; do
    size="$(basename "$(dirname "$(dirname "$icon")")")"
    w=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
    if [ "$w" != "$size" ]; then
        echo "FAIL: $icon is $w"
        fail=1
    fi
done

# Dependencies: the Debian packages of the linked libraries.
depends="$(dpkg-deb -f "$DEB" Depends)"
echo "Depends: $depends"
for lib in libqt5widgets5 libqt5network5 librtmidi6 libsoxr0 libebur128-1 libtinyxml2-9 libsodium23 zlib1g libc6; do
    if ! grep -q "\b$lib\b" <<<"$depends"; then
        echo "FAIL: Depends lacks $lib"
        fail=1
    fi
done

for desktop in "$WORK"/root/usr/share/applications/*.desktop; do
    desktop-file-validate "$desktop" || { echo "FAIL: $desktop"; fail=1; }
done
appstreamcli validate --no-net "$WORK"/root/usr/share/metainfo/*.xml || {
    echo "FAIL: appstreamcli validate"; fail=1; }

# Errors fail; warnings are shown for the record.
if ! lintian --fail-on error --tag-display-limit 0 "$DEB"; then
    echo "FAIL: lintian reports an error"
    fail=1
fi

[ $fail -eq 0 ] && echo "package checks passed"
exit $fail
