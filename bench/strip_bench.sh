#!/usr/bin/env bash
# Stripper speed: archives of 1,250, 2,500 and 5,000 members (mkobj members),
# then objects of 200K, 400K and 800K symbols (mkobj many). Time and peak memory
# should about double per row. The stripped files stay in OUT for comparison.
set -euo pipefail
source "$(dirname "$0")/measure.sh"
OUT=${OUT:-$PWD/build/release/bench/strip}
mkdir -p "$OUT"
measure_header "strip, archive members"
for n in 1250 2500 5000; do
  dir=$OUT/m$n
  if [ ! -f "$OUT/lib$n.a" ]; then
    mkdir -p "$dir"
    "$TOOLS/mkobj" members "$n" "$dir"
    touch -d @1000000000 "$dir"/*
    mapfile -t names < <(cd "$dir" && ls)
    "$BIN/zum" rc "$OUT/lib$n.a" "${names[@]/#/$dir/}"
  fi
  measure "archive" "$n" "$BIN/strip" -o "$OUT/stripped$n.a" "$OUT/lib$n.a"
done
measure_header "strip, one object"
for n in 200000 400000 800000; do
  [ -f "$OUT/big$n.o" ] || "$TOOLS/mkobj" many "$n" "$OUT/big$n.o"
  measure "object, symbols" "$n" "$BIN/strip" -o "$OUT/stripped$n.o" "$OUT/big$n.o"
done
