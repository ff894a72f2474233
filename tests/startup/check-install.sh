#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what lands
# there with the desktop's own validators, then builds the Debian package
# from the same rules and reads it back. Nothing is installed into the machine.
# Usage: check-install.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1 id=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
for f in bin/kalvenor \
         share/applications/$id.desktop \
         share/metainfo/$id.metainfo.xml \
         share/mime/packages/$id.xml \
         share/icons/hicolor/scalable/apps/$id.svg; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/kalvenor" ] || fail "bin/kalvenor is not executable"
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || fail "missing the ${size}x${size} icon"
  # A PNG of exactly that size: the width and height in its header.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w $h" = "$size $size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done

desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'Name=Калвенор' "$share/applications/$id.desktop" || fail "the desktop entry's name"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "the desktop entry's icon"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$share/metainfo/$id.metainfo.xml" || fail "the metadata's release"

# The file type: the database built from the package file claims the
# register's names and not every .dat file.
update-mime-database "$share/mime" 2>/dev/null
grep -qx 'application/x-kalvenor-register:kalvenor\*\.dat' <(cut -d: -f2- "$share/mime/globs2") ||
  fail "the register's file type is not in the MIME database"
if grep -q ':\*\.dat$' "$share/mime/globs2"; then fail "a glob claims every .dat file"; fi

# The Debian package, from the same install rules.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$work/package/kalvenor_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb"
dpkg-deb --field "$deb" Package | grep -qx kalvenor || fail "the package's name"
depends=$(dpkg-deb --field "$deb" Depends)
# libpq is loaded, not linked, so no scan finds it: the package names it.
needed="libqt6widgets6 libqt6printsupport6 libqt6core6 qt6-qpa-plugins"
grep -qx 'KALVENOR_SERVER:BOOL=ON' "$build/CMakeCache.txt" && needed+=" libpq5"
for lib in $needed; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./usr/bin/kalvenor ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
         ./usr/share/icons/hicolor/48x48/apps/$id.png ./usr/share/mime/packages/$id.xml \
         ./usr/share/man/man1/kalvenor.1.gz ./usr/share/doc/kalvenor/changelog.gz ./usr/share/doc/kalvenor/copyright; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done
# What Debian asks of a package (`make package` runs lintian on the release
# build): the changelog's newest entry is this version, the manual page is the
# program's own --help, and the program is linked with bindnow and stripped of
# the sections it does not need.
dpkg-deb -x "$deb" "$work/unpacked"
[ "$(zcat "$work/unpacked/usr/share/doc/kalvenor/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
zcat "$work/unpacked/usr/share/man/man1/kalvenor.1.gz" | grep -qF -- '\-\-version' || fail "the manual page lacks the options"
# The manual page as a reader sees it: each way of starting the program on a
# line of its own, in English in the synopsis and in Bulgarian in the text,
# and every option apart from its text.
page=$(zcat "$work/unpacked/usr/share/man/man1/kalvenor.1.gz" | MANWIDTH=200 man -l - 2>/dev/null | sed 's/^ *//')
synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$page")
for form in 'kalvenor [FOLDER|FILE]' 'kalvenor --export FILE.xlsx|FILE.csv [FOLDER|FILE|URL]' \
  'kalvenor --check [FOLDER|FILE|URL]' 'kalvenor --upload FOLDER|FILE URL' 'kalvenor --download URL FOLDER' \
  'kalvenor --init-server URL' 'kalvenor --grant URL USER read|write|none'; do
  grep -qxF -- "$form" <<<"$synopsis" || fail "the manual page's synopsis lacks: $form"
done
for form in 'Употреба: kalvenor [ПАПКА|ФАЙЛ]' 'kalvenor --export ФАЙЛ.xlsx|ФАЙЛ.csv [ПАПКА|ФАЙЛ|АДРЕС]' \
  'kalvenor --check [ПАПКА|ФАЙЛ|АДРЕС]' 'kalvenor --upload ПАПКА|ФАЙЛ АДРЕС' 'kalvenor --download АДРЕС ПАПКА' \
  'kalvenor --init-server АДРЕС' 'kalvenor --grant АДРЕС ПОТРЕБИТЕЛ read|write|none'; do
  grep -qE -- "^(или: +)?$(sed 's/[][|.]/\\&/g' <<<"$form")\$" <<<"$page" || fail "the manual page runs this into another line: $form"
done
for tag in '--export ИЗХОД' --upload --download --init-server --grant; do
  grep -qx -- "$tag" <<<"$page" || fail "the manual page runs $tag into its text"
done
readelf -d "$work/unpacked/usr/bin/kalvenor" | grep -q 'BIND_NOW' || fail "the program is not linked with bindnow"
if readelf -S "$work/unpacked/usr/bin/kalvenor" | grep -qE '\.(comment|symtab)\b'; then
  fail "the packaged program keeps sections it does not need"
fi
echo "installed, validated and packaged: $deb"
