#!/usr/bin/env bash
# Assembler speed: generates deterministic sources of 100,000 to 1,000,000
# lines (bench/yop_gen.cpp), assembles each with the release yop on one core
# and reports the best of three wall times, the peak memory and the time per
# 100,000 lines (flat when the time grows linearly).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build release >/dev/null
out=build/release/bench
mkdir -p "$out"
g++ -std=c++20 -O2 bench/yop_gen.cpp -o "$out/yop_gen"
printf "%10s %10s %12s %16s\n" lines seconds "peak KiB" "s per 100k lines"
for lines in 100000 200000 500000 1000000; do
  "$out/yop_gen" "$lines" > "$out/yop_bench.s"
  best=""
  peak=0
  for run in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$out/yop_bench.time" \
      taskset -c 0 build/release/bin/yop -o "$out/yop_bench.o" "$out/yop_bench.s"
    read -r seconds kib < "$out/yop_bench.time"
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  per=$(awk "BEGIN{printf \"%.3f\", $best * 100000 / $lines}")
  printf "%10d %10s %12d %16s\n" "$(wc -l < "$out/yop_bench.s")" "$best" "$peak" "$per"
done
