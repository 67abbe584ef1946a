#!/usr/bin/env bash
# Archiver speed: 2,500, 5,000 and 10,000 members (mkobj members, dated alike):
# r into a new archive, r of every member again, q, t, x of all, d of all by
# name, and a librarian script that adds every member by ADDMOD, deletes half of
# them by name, replaces a tenth and saves; then librarian scripts whose one
# DELETE or ADDMOD names 25,000, 50,000 and 100,000 members. Time and peak
# memory should about double per row. The archives and listings stay in OUT
# for comparison.
set -euo pipefail
source "$(dirname "$0")/measure.sh"
OUT=${OUT:-$PWD/build/release/bench/zum}
mkdir -p "$OUT"
for n in 2500 5000 10000; do
  dir=$OUT/m$n
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    "$TOOLS/mkobj" members "$n" "$dir"
    touch -d @1000000000 "$dir"/*
  fi
  mapfile -t names < <(cd "$dir" && ls)
  rm -rf "$OUT/w$n" && mkdir -p "$OUT/w$n" && cd "$OUT/w$n"
  [ "$n" = 2500 ] && measure_header "zum"
  measure "r, new archive" "$n" "$BIN/zum" r lib.a "${names[@]/#/$dir/}"
  measure "r, every member again" "$n" "$BIN/zum" r lib.a "${names[@]/#/$dir/}"
  measure "q" "$n" "$BIN/zum" q quick.a "${names[@]/#/$dir/}"
  measure "t" "$n" "$BIN/zum" t lib.a
  "$BIN/zum" tv lib.a > list.txt
  mkdir x && cd x
  measure "x" "$n" "$BIN/zum" x ../lib.a
  cd ..
  cp lib.a del.a
  measure "d of every member" "$n" "$BIN/zum" d del.a "${names[@]}"
  { echo "CREATE script.a"
    for name in "${names[@]}"; do echo "ADDMOD $name"; done
    for ((i = 0; i < n; i += 2)); do echo "DELETE ${names[i]}"; done
    for ((i = 1; i < n; i += 10)); do echo "REPLACE ${names[i]}"; done
    echo "SAVE"; } > script.txt
  cd "$dir"
  measure "script, add, delete, replace" "$n" "$BIN/zum" -M < "$OUT/w$n/script.txt"
  cd "$OUT/w$n"
  mv "$dir/script.a" .
  "$BIN/zum" tv script.a > script-list.txt
  cd "$OUT"
done
measure_header "zum -M, one list of n names"
big=$OUT/m100000
if [ ! -d "$big" ]; then
  mkdir -p "$big"
  "$TOOLS/mkobj" members 100000 "$big"
  touch -d @1000000000 "$big"/*
fi
mapfile -t names < <(cd "$big" && ls)
cd "$big"
for n in 25000 50000 100000; do
  [ -f "$OUT/list$n.a" ] || "$BIN/zum" rc "$OUT/list$n.a" "${names[@]:0:n}"
  cp "$OUT/list$n.a" "$OUT/delete$n.a"
  printf 'OPEN %s\nDELETE %s\nSAVE\nEND\n' "$OUT/delete$n.a" "${names[*]:0:n}" > "$OUT/delete$n.txt"
  measure "DELETE of every member" "$n" "$BIN/zum" -M < "$OUT/delete$n.txt"
  printf 'CREATE %s\nADDMOD %s\nSAVE\nEND\n' "$OUT/addmod$n.a" "${names[*]:0:n}" > "$OUT/addmod$n.txt"
  measure "ADDMOD of n files" "$n" "$BIN/zum" -M < "$OUT/addmod$n.txt"
done
