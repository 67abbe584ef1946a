#!/usr/bin/env bash
# Dumper speed: the disassembly (vistrel -d) of objects assembled from
# bench/yop_gen.cpp sources of 250K, 500K and 1M instructions. Time and peak
# memory should about double per row.
set -euo pipefail
source "$(dirname "$0")/measure.sh"
OUT=${OUT:-$PWD/build/release/bench/vistrel}
mkdir -p "$OUT"
g++ -std=c++20 -O2 bench/yop_gen.cpp -o "$OUT/yop_gen"
measure_header "vistrel -d"
for n in 250000 500000 1000000; do
  if [ ! -f "$OUT/i$n.o" ]; then
    "$OUT/yop_gen" "$n" > "$OUT/i$n.s"
    "$BIN/yop" -o "$OUT/i$n.o" "$OUT/i$n.s"
  fi
  measure "disassembly, lines of source" "$n" "$BIN/vistrel" -d "$OUT/i$n.o"
done
