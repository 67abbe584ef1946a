#!/usr/bin/env bash
# Assembler symbol table: one source of 100K to 800K global symbols
# (bench/link_gen.cpp with one file: functions f0_N calling each other and data
# words d0_N pointing at them). Time should about double per row. The objects
# stay in OUT for comparison.
set -euo pipefail
source "$(dirname "$0")/measure.sh"
OUT=${OUT:-$PWD/build/release/bench/yop-symbols}
mkdir -p "$OUT"
g++ -std=c++20 -O2 bench/link_gen.cpp -o "$OUT/link_gen"
measure_header "yop, symbol-heavy source"
for n in 100000 200000 400000 800000; do
  mkdir -p "$OUT/s$n"
  [ -f "$OUT/s$n/s0.s" ] || "$OUT/link_gen" 1 "$n" "$OUT/s$n"
  measure "global symbols" "$n" "$BIN/yop" -o "$OUT/s$n/s0.o" "$OUT/s$n/s0.s"
done
