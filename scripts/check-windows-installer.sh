#!/usr/bin/env bash
# Runs the Windows installer under Wine, silently, and checks what it leaves
# in the registry for .dat files: the program offered in "Open with", the
# double-click association only when asked for (/ASSOCIATE), and after the
# uninstaller exactly what was there before, on a machine with no .dat
# program and on one where another program had .dat files. The program's
# folder too is after the uninstaller as it was before the installer, but
# for a register kept there.
# Usage: check-windows-installer.sh SETUP.EXE
set -euo pipefail
setup=$(realpath "$1")
export PATH=/usr/lib/wine:$PATH WINEDEBUG=-all
# Wine's menu builder would turn the Start menu entry into a desktop menu
# entry and icons in the home folder of whoever runs the check: it is off,
# and the home folder is one of the check's own, looked at in the end.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
WINEPREFIX=$(mktemp -d)
HOME=$(mktemp -d)
export WINEPREFIX HOME
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$HOME"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dat='HKLM\Software\Classes\.dat'
progid=Kalvenor.Register
wine64 wineboot -i >/dev/null 2>&1
wineserver -w

# The registry's answer, one word: "absent", "none" (the key without that
# value) or the value itself.
value() { # KEY [NAME]; without NAME the key's default value
  local out
  if ! out=$(wine64 reg query "$1" 2>/dev/null); then echo absent; return; fi
  local name=${2:-(Default)}
  out=$(awk -v n="$name" '{ sub(/\r$/, "") }
    index($0, "    " n "    REG_") == 1 { v = substr($0, length(n) + 13); sub(/^[A-Z_0-9]+ */, "", v); sub(/ +$/, "", v); print v; f = 1 }
    END { if (!f) print "none" }' <<<"$out")
  echo "${out:-(empty)}"
}
expect() { # WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: '$2', expected '$3'"
}
folder='C:\Kalvenor'
installed=$WINEPREFIX/drive_c/Kalvenor
install() { wine64 "$setup" /S "$@" "/D=$folder"; wineserver -w; }
# What the program's folder holds, one path a line, or "absent".
contents() {
  if [ -d "$installed" ]; then (cd "$installed" && find . -mindepth 1 | LC_ALL=C sort); else echo absent; fi
}
# The uninstaller as Windows runs it: it copies itself aside and removes the
# folder's files from there; Wine's server waits for that copy too. The
# folder is then as it was before the install (absent), or holds only the
# register kept there (KEPT_FILE).
uninstall() { # [KEPT_FILE]
  [ -f "$installed/uninstall.exe" ] || fail "no uninstaller in $installed"
  local kept=absent
  if [ -n "${1:-}" ]; then
    printf 'ISDN^1^^|^^^\r\n' > "$installed/$1"
    kept=./$1
  fi
  wine64 "$folder\uninstall.exe" /S
  wineserver -w
  expect "the program's folder after the uninstaller" "$(contents | paste -sd' ')" "$kept"
  rm -rf "$installed"
}

# 1. No program had .dat files: offered in "Open with" only, and afterwards no trace.
expect "before" "$(value "$dat")" absent
install
[ -f "$installed/kalvenor.exe" ] || fail "kalvenor.exe not installed in $installed"
expect "silent install: .dat's program" "$(value "$dat")" none
expect "silent install: Open with" "$(value "$dat\\OpenWithProgids" $progid)" "(empty)"
expect "silent install: the program's type" "$(value "HKLM\\Software\\Classes\\$progid\\shell\\open\\command")" \
  '"C:\Kalvenor\kalvenor.exe" "%1"'
[ -f "$installed/translations/qtbase_bg.qm" ] || fail "Qt's Bulgarian texts not installed in $installed"
uninstall
expect "uninstalled: .dat" "$(value "$dat")" absent
expect "uninstalled: the program's type" "$(value "HKLM\\Software\\Classes\\$progid")" absent
expect "uninstalled: the program's settings" "$(value 'HKLM\Software\Kalvenor')" absent

# 2. Asked for: double-click opens .dat with the program; undone by the uninstaller.
install /ASSOCIATE
expect "/ASSOCIATE: .dat's program" "$(value "$dat")" $progid
install
expect "a second install keeps the association" "$(value "$dat")" $progid
uninstall Kalvenor.dat
expect "uninstalled after /ASSOCIATE: .dat" "$(value "$dat")" absent

# 3. Another program had .dat files, and one more offered itself for them.
wine64 reg add "$dat" /ve /d Other.Data /f >/dev/null
wine64 reg add "$dat\\OpenWithProgids" /v Other.Viewer /d "" /f >/dev/null
install /ASSOCIATE
expect "/ASSOCIATE over another program" "$(value "$dat")" $progid
uninstall
expect "uninstalled: the other program has .dat back" "$(value "$dat")" Other.Data
expect "uninstalled: the other Open with entry stays" "$(value "$dat\\OpenWithProgids" Other.Viewer)" "(empty)"
expect "uninstalled: ours is gone from Open with" "$(value "$dat\\OpenWithProgids" $progid)" none

# 4. A .dat key with no program named: it stays, still with none.
wine64 reg delete "$dat" /f >/dev/null
wine64 reg add "$dat" /v PerceivedType /d text /f >/dev/null
install /ASSOCIATE
uninstall
expect "uninstalled: a key without a program stays without one" "$(value "$dat")" none
expect "uninstalled: its other values stay" "$(value "$dat" PerceivedType)" text
expect "uninstalled: no Open with left behind" "$(value "$dat\\OpenWithProgids")" absent
# Nothing of the Start menu entry reached the home folder.
expect "menu entries and icons written in the home folder" "$(find "$HOME" -type f \( -path '*/applications/*' \
  -o -path '*/icons/*' -o -path '*/menus/*' -o -path '*/desktop-directories/*' \) | head -3 | paste -sd' ')" ""
echo "the installer's .dat claims, its files and the uninstaller checked under Wine: $setup"
