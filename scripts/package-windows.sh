#!/usr/bin/env bash
# Makes, from a Windows build folder, the portable zip and the installer:
#   <build>/kalvenor-<version>-windows.zip   unpack anywhere, run kalvenor.exe
#   <build>/kalvenor-<version>-setup.exe     the NSIS installer
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$build/stage/kalvenor-$version

rm -rf "$build/stage"
cmake --install "$build" --prefix "$stage" >/dev/null
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll

# Every library the program and its plugins load must be in the folder or be
# Windows' own: one Wine also has, or an API set (api-ms-win-*), which
# Windows resolves itself. Windows finds a DLL whatever the case of its name
# (the program asks for KERNEL32.dll), so the names are compared in lower
# case. libpq is loaded by name when a server is first reached, so no
# import table lists it: it is named here, and its OpenSSL comes in through
# its own imports.
loaded=
grep -qx 'KALVENOR_SERVER:BOOL=ON' "$build/CMakeCache.txt" && loaded=libpq.dll
shipped=$(cd "$stage" && ls *.dll | tr A-Z a-z)
missing=$({ for f in "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll; do
  x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'
done; [ -z "$loaded" ] || echo "$loaded"; } | sort -u | while read -r dll; do
  lower=$(echo "$dll" | tr A-Z a-z)
  grep -qxF "$lower" <<< "$shipped" || [ -e "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/$lower" ] ||
    [[ $lower == api-ms-win-* ]] || echo "$dll"
done)
if [ -n "$missing" ]; then
  echo "Libraries neither in the package nor in Windows: $missing" >&2
  exit 1
fi

zip_file=$build/kalvenor-$version-windows.zip
rm -f "$zip_file"
(cd "$build/stage" && zip -qr "$zip_file" "kalvenor-$version")

# The uninstaller removes what the installer puts in the folder, file by file,
# then each folder the installer made, deepest first, where it is left empty.
uninstall_files=$build/stage/uninstall-files.nsh
(
  cd "$stage"
  find . -type f | LC_ALL=C sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | LC_ALL=C sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) > "$uninstall_files"

setup=$build/kalvenor-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DICON="$stage/kalvenor.ico" \
  -DUNINSTALL_FILES="$uninstall_files" -DOUTFILE="$setup" "$here/data/windows/kalvenor.nsi"
# The installer run silently under Wine: what it claims for .dat files and
# what the uninstaller gives back.
"$here/scripts/check-windows-installer.sh" "$setup"
echo "Windows zip:       $zip_file"
echo "Windows installer: $setup"
