#!/usr/bin/env bash
# Linker speed: generated programs (bench/link_gen.cpp) of 200K, 400K and 800K
# global symbols over 2,000, 4,000 and 8,000 objects (symbols and files double
# together), then 400K symbols over 1,000 to 8,000 objects (files double alone),
# then the 400K program with every object but the first in an archive, so that the
# archive's symbol index pulls them in. Each link writes a map. Time and peak
# memory should about double per row. The scatter series links programs of the
# same sizes whose references go to randomly chosen files, with and without a map,
# and then, as a control, the near programs of those sizes without a map.
#   bench/vink_bench.sh [quick|scatter]    quick: the first two sizes of each series;
#                                          scatter: only the scatter series
#   BASE=DIR  also time DIR/vink on each scatter link, just before BIN's
#   ROUNDS=N  scatter only: N rounds of all its links, the fastest of each counts;
#             a last column gives the median of each row's ratio within a round
set -euo pipefail
source "$(dirname "$0")/measure.sh"
OUT=${OUT:-$PWD/build/release/bench/link}
mkdir -p "$OUT"
g++ -std=c++20 -O2 bench/link_gen.cpp -o "$OUT/link_gen"

# program OBJECTS SYMBOLS [SHAPE]: the folder of its assembled objects, made once
program() {
  local shape=${3:-near}
  local dir=$OUT/p$1_$2${3:+_$3}
  if [ ! -f "$dir/done" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    "$OUT/link_gen" "$1" "$2" "$dir" "$shape"
    (cd "$dir" && ls s*.s | xargs -P 4 -n 50 sh -c 'for s; do "$0" -o "${s%.s}.o" "$s"; done' "$BIN/yop")
    rm "$dir"/s*.s
    touch "$dir/done"
  fi
  echo "$dir"
}

# objects DIR: its objects in file order
objects() { local n; n=$(ls "$1"/s*.o | wc -l); for ((i = 0; i < n; i++)); do echo "$1/s$i.o"; done; }

link() {  # label objects symbols: n shows objects/symbols
  local dir; dir=$(program "$2" "$3")
  local inputs; mapfile -t inputs < <(objects "$dir")
  measure "$1" "$2/$3" "$BIN/vink" -o "$dir/a.out" -Map "$dir/a.map" "${inputs[@]}"
}

# scatter LABEL OBJECTS SYMBOLS [-Map]: the scatter program linked by BASE (if
# given) and BIN, back to back
scatter() {
  local dir; dir=$(program "$2" "$3" scatter)
  local inputs; mapfile -t inputs < <(objects "$dir")
  local map=(); [ -n "${4:-}" ] && map=(-Map "$dir/a.map")
  if [ -n "${BASE:-}" ]; then
    local base_map=(); [ -n "${4:-}" ] && base_map=(-Map "$dir/base.map")
    $record "$1 (base)" "$2/$3" "$BASE/vink" -o "$dir/base.out" "${base_map[@]}" "${inputs[@]}"
  fi
  $record "$1" "$2/$3" "$BIN/vink" -o "$dir/a.out" "${map[@]}" "${inputs[@]}"
}
# control LABEL OBJECTS SYMBOLS: the near program linked by BIN alone, without a
# map. Its references stay close, so its time grows linearly; in the same rounds
# as the scatter links it shows how far the machine alone moves a ratio.
control() {
  local dir; dir=$(program "$2" "$3")
  local inputs; mapfile -t inputs < <(objects "$dir")
  $record "$1" "$2/$3" "$BIN/vink" -o "$dir/a.out" "${inputs[@]}"
}
record=measure
[ -n "${ROUNDS:-}" ] && record=rounds_add

sizes="200000:2000 400000:4000 800000:8000"
counts="1000 2000 4000 8000"
[ "${1:-}" = quick ] && sizes="200000:2000 400000:4000" && counts="1000 2000"
if [ "${1:-}" = scatter ]; then
  measure_header "vink: references everywhere" "${ROUNDS:+rounds}"
  for size in $sizes; do scatter "scatter" "${size#*:}" "${size%:*}"; done
  for size in $sizes; do scatter "scatter, -Map" "${size#*:}" "${size%:*}" map; done
  for size in $sizes; do control "near, control" "${size#*:}" "${size%:*}"; done
  [ "$record" = rounds_add ] && rounds_run
  exit 0
fi
measure_header "vink: symbols and files double"
for size in $sizes; do link "objects and symbols" "${size#*:}" "${size%:*}"; done
measure_header "vink: 400K symbols, files double"
for n in $counts; do link "objects" "$n" 400000; done
measure_header "vink: 400K symbols from an archive"
dir=$(program 4000 400000)
mapfile -t inputs < <(objects "$dir")
rm -f "$dir/lib.a"
"$BIN/zum" rc "$dir/lib.a" "${inputs[@]:1}"
measure "archive of 3,999 members" 4000/400000 \
  "$BIN/vink" -o "$dir/ar.out" -Map "$dir/ar.map" "${inputs[0]}" "$dir/lib.a"
