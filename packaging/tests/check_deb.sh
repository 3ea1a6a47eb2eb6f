#!/usr/bin/env bash
# Builds the .deb from a finished build and checks it: the exact file list,
# the dependencies, the desktop entries and AppStream metainfo it installs,
# the capability its postinst gives zuvivi-scsi (and nothing set-user-ID),
# and lintian without an error or a warning.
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
    ./usr/bin/kestrova-packtool
    ./usr/share/man/man1/Kestrova.1.gz
    ./usr/share/man/man1/kestrova-packtool.1.gz
    ./usr/share/applications/org.kestrova.Kestrova.desktop
    ./usr/share/metainfo/org.kestrova.Kestrova.metainfo.xml
    ./usr/share/doc/kestrova/copyright
    ./usr/share/doc/kestrova/changelog.gz
)
icons=(org.kestrova.Kestrova)
if [ "$WITH_ZUVIVI" = zuvivi ]; then
    expected+=(
        ./usr/bin/Zuvivi
        ./usr/share/man/man1/Zuvivi.1.gz
        ./usr/share/applications/org.kestrova.Zuvivi.desktop
        ./usr/share/metainfo/org.kestrova.Zuvivi.metainfo.xml
        ./usr/lib/udev/rules.d/70-zuvivi-pedals.rules
        ./usr/libexec/kestrova/zuvivi-scsi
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

# One version everywhere: the package's is project()'s, and the programs,
# the metainfo's newest release and the manual pages must say the same.
version="$(dpkg-deb -f "$DEB" Version)"
for tool in kestrova-packtool kestrova-cli; do
    [ -x "$WORK/root/usr/bin/$tool" ] || continue
    said="$("$WORK/root/usr/bin/$tool" --version 2>&1)" || true
    if [ "$said" != "$tool $version" ]; then
        echo "FAIL: $tool --version says '$said', the package is $version"
        fail=1
    fi
done
for xml in "$WORK"/root/usr/share/metainfo/*.xml; do
    newest="$(grep -o -m1 '<release version="[^"]*"' "$xml" | cut -d'"' -f2)"
    if [ "$newest" != "$version" ]; then
        echo "FAIL: the newest release in $(basename "$xml") is '$newest', the package is $version"
        fail=1
    fi
done
for page in "$WORK"/root/usr/share/man/man1/*.1.gz; do
    if ! zcat "$page" | head -n1 | grep -qF "\"Kestrova $version\""; then
        echo "FAIL: $(basename "$page") is not headed with version $version"
        fail=1
    fi
done

# Dependencies: the Debian packages of the linked libraries.
depends="$(dpkg-deb -f "$DEB" Depends)"
echo "Depends: $depends"
qt="$(sed -n 's/^KESTROVA_QT:[A-Z]*=//p' "$BUILD/CMakeCache.txt")"
case "$qt" in
    6) qt_libs=(libqt6widgets6 libqt6network6 libqt6sql6-sqlite libqt6core5compat6)
       other_qt=libqt5 ;;
    5) qt_libs=(libqt5widgets5 libqt5network5 libqt5sql5-sqlite)
       other_qt=libqt6 ;;
    *) echo "FAIL: $BUILD names no Qt version (KESTROVA_QT='$qt')"; exit 1 ;;
esac
for lib in "${qt_libs[@]}" librtmidi6 librtaudio6 libsoxr0 libebur128-1 libaubio5 librubberband2 libtinyxml2-9 libsodium23 zlib1g libc6; do
    if ! grep -q "\b$lib\b" <<<"$depends"; then
        echo "FAIL: Depends lacks $lib"
        fail=1
    fi
done

if grep -q "\b$other_qt" <<<"$depends"; then
    echo "FAIL: a Qt $qt package depends on $other_qt"
    fail=1
fi

# Only zuvivi-scsi holds a privilege, and only the capability its postinst sets.
setid="$(find "$WORK/root" -perm /6000 -type f)"
if [ -n "$setid" ]; then
    echo "FAIL: set-user-ID or set-group-ID files: $setid"
    fail=1
fi
if [ "$WITH_ZUVIVI" = zuvivi ]; then
    grep -q '\blibcap2-bin\b' <<<"$depends" || { echo "FAIL: Depends lacks libcap2-bin"; fail=1; }
    dpkg-deb -e "$DEB" "$WORK/control"
    helper="$WORK/root/usr/libexec/kestrova/zuvivi-scsi"
    if [ "$(id -u)" -eq 0 ]; then
        # The postinst run against the unpacked tree, as dpkg runs it for another root.
        DPKG_ROOT="$WORK/root" sh "$WORK/control/postinst" configure
        caps="$(getcap "$helper")"
        [[ "$caps" == *" cap_sys_rawio=ep" ]] || { echo "FAIL: zuvivi-scsi has '$caps'"; fail=1; }
    else
        grep -q 'setcap cap_sys_rawio+ep' "$WORK/control/postinst" || {
            echo "FAIL: the postinst does not set zuvivi-scsi's capability"; fail=1; }
        echo "not root: the postinst's setcap was not run"
    fi
fi

for desktop in "$WORK"/root/usr/share/applications/*.desktop; do
    desktop-file-validate "$desktop" || { echo "FAIL: $desktop"; fail=1; }
done
appstreamcli validate --no-net "$WORK"/root/usr/share/metainfo/*.xml || {
    echo "FAIL: appstreamcli validate"; fail=1; }

# Errors and warnings fail; notes are shown for the record.
if ! lintian --fail-on error,warning --display-info --tag-display-limit 0 "$DEB"; then
    echo "FAIL: lintian reports an error or a warning"
    fail=1
fi

[ $fail -eq 0 ] && echo "package checks passed"
exit $fail
