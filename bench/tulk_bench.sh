#!/usr/bin/env bash
# Times the symbol lister on objects of n symbols and archives of n members,
# doubling n, so that the growth shows: each step should take a little more
# than twice the time of the one before (n log n), never four times.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build release >/dev/null
bin=$PWD/build/release/bin
tools=$PWD/build/release/tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() {  # the best of three runs of the command, output discarded
  local best=
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

row() {  # label, n, command...
  local label=$1 n=$2; shift 2
  local t; t=$(seconds "$@")
  local ratio=-
  if [ -n "${prev[$label]:-}" ] && [ "$(echo "${prev[$label]} > 0" | bc)" = 1 ]; then
    ratio=$(printf '%.2f' "$(echo "$t / ${prev[$label]}" | bc -l)")
  fi
  prev[$label]=$t
  printf '%-28s %8s %9s s %7s\n' "$label" "$n" "$t" "$ratio"
}

declare -A prev
printf '%-28s %8s %11s %7s\n' "listing" "n" "time" "x prev"
for n in 50000 100000 200000; do
  "$tools/mkobj" many "$n" "$work/o$n.o"
  row "object, by name" "$n" "$bin/tulk" "$work/o$n.o"
  row "object, by address (-n)" "$n" "$bin/tulk" -n "$work/o$n.o"
  row "object, --size-sort" "$n" "$bin/tulk" --size-sort "$work/o$n.o"
  row "object, file order (-p)" "$n" "$bin/tulk" -p "$work/o$n.o"
done
for n in 500 1000 2000; do
  mkdir "$work/m$n"
  "$tools/mkobj" members "$n" "$work/m$n"
  "$tools/mkobj" archive "$work/a$n.a" "$work/m$n"/*.o
  row "archive, members" "$n" "$bin/tulk" "$work/a$n.a"
  row "archive, index (-s)" "$n" "$bin/tulk" -s "$work/a$n.a"
  row "archive, -A -g" "$n" "$bin/tulk" -A -g "$work/a$n.a"
done
