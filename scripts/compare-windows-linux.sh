#!/usr/bin/env bash
# Runs the list dump of the Linux program and of the Windows program (under
# Wine) on the same generated register and compares them: the register's
# bytes, the rows as loaded, after each column's sort in both directions, and
# after each search must be the same.
#   compare-windows-linux.sh LINUX_LIST_DUMP WINDOWS_LIST_DUMP_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
linux=$1
windows=$2
. "$here/scripts/windows-env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

QT_QPA_PLATFORM=offscreen "$linux" "$work/linux" "$work/linux.txt"
QT_QPA_PLATFORM=offscreen "$WINE" "$windows" "$(windows_path "$work/windows")" "$(windows_path "$work/windows.txt")"

status=0
for f in Kalvenor.dat Type.ini RegCab.ini; do
  cmp "$work/linux/$f" "$work/windows/$f" || status=1
done
if ! cmp -s "$work/linux.txt" "$work/windows.txt"; then
  diff -u "$work/linux.txt" "$work/windows.txt" | head -40
  status=1
fi
sections=$(grep -c '^== ' "$work/linux.txt")
rows=$(grep -vc '^== ' "$work/linux.txt")
if [ $status -eq 0 ]; then
  echo "Linux and Windows programs agree: $sections lists, $rows rows in all."
else
  echo "Linux and Windows programs differ (above)." >&2
fi
exit $status
