# Shared by the benchmarks: sourced, not run.
#   BIN    the programs to time (default: the release build's, built first)
#   OUT    where inputs and outputs are kept (default: build/release/bench/NAME)
#   REPEAT how many times each command runs (default 1); the fastest run counts,
#          which steadies the figures on a busy machine
# measure LABEL N COMMAND... runs the command under /usr/bin/time and prints its
# wall time, its peak memory and the time against the row of the same label
# before (about 2 for a linear program when N doubles).
cd "$(dirname "$0")/.."
if [ -z "${BIN:-}" ]; then
  scripts/build release >/dev/null
  BIN=$PWD/build/release/bin
fi
TOOLS=${TOOLS:-$PWD/build/release/tools}
declare -A measure_prev
measure_header() { printf '%-34s %14s %9s %10s %7s\n' "$1" n seconds "peak KiB" "x prev"; }
measure() {
  local label=$1 n=$2; shift 2
  local timing; timing=$(mktemp)
  local seconds= kib= run
  for ((run = 0; run < ${REPEAT:-1}; run++)); do
    if ! /usr/bin/time -f "%e %M" -o "$timing" "$@" > /dev/null; then
      echo "failed: $*" >&2
      cat "$timing" >&2
      rm -f "$timing"
      return 1
    fi
    local s k; read -r s k < <(tail -n 1 "$timing")
    if [ -z "$seconds" ] || awk "BEGIN{exit !($s < $seconds)}"; then seconds=$s kib=$k; fi
  done
  rm -f "$timing"
  local ratio=-
  local before=${measure_prev[$label]:-}
  if [ -n "$before" ] && awk "BEGIN{exit !($before > 0)}"; then
    ratio=$(awk "BEGIN{printf \"%.2f\", $seconds / $before}")
  fi
  measure_prev[$label]=$seconds
  printf '%-34s %14s %9s %10s %7s\n' "$label" "$n" "$seconds" "$kib" "$ratio"
}
