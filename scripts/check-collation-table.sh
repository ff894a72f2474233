#!/usr/bin/env bash
# Checks that the collation table in the repository is what its generator
# writes from this machine's ICU, when that is the ICU the file was made from.
# Usage: check-collation-table.sh GENERATOR TABLE ICU_VERSION
set -euo pipefail
generator=$1 table=$2 icu=$3
made_from=$(sed -n '1s/.* from ICU \([0-9.]*\) .*/\1/p' "$table")
if [ "$made_from" != "$icu" ]; then
  echo "$table was made from ICU ${made_from:-?}; this machine has ICU $icu: not compared"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$generator" > "$out"
if ! diff -u "$table" "$out" | head -40; then :; fi
cmp -s "$table" "$out" || { echo "FAIL: $table is not what the generator writes (make collation-table)" >&2; exit 1; }
echo "$table is the generator's output from ICU $icu"
