# Shared by the benchmarks: sourced, not run.
#   BIN    the programs to time (default: the release build's, built first)
#   OUT    where inputs and outputs are kept (default: build/release/bench/NAME)
#   REPEAT how many times each command runs (default 1); the fastest run counts,
#          which steadies the figures on a busy machine
#   ROUNDS with rounds_add/rounds_run: how many rounds run every queued row once
#          each; the fastest run of each row counts. A busy spell then slows one
#          round of every row instead of every run of one row.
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
# measure_header TITLE [rounds]: rounds adds the column of rounds_run's medians.
measure_header() {
  printf '%-34s %14s %9s %10s %7s' "$1" n seconds "peak KiB" "x prev"
  [ "${2:-}" = rounds ] && printf ' %9s' "median x"
  printf '\n'
}
# time_once TIMING COMMAND...: runs the command once under /usr/bin/time and
# prints its wall time, to the millisecond, and its peak memory; on a failure, says
# so and returns 1. The wall time comes from the shell's microsecond clock:
# /usr/bin/time gives only hundredths, a twentieth of a 0.2 s run, which is more
# than the difference between two ratios worth telling apart.
time_once() {
  local timing=$1; shift
  local start=${EPOCHREALTIME/,/.}
  if ! /usr/bin/time -f "%M" -o "$timing" "$@" > /dev/null; then
    echo "failed: $*" >&2
    cat "$timing" >&2
    return 1
  fi
  local end=${EPOCHREALTIME/,/.}
  awk -v start="$start" -v end="$end" -v kib="$(tail -n 1 "$timing")" \
    'BEGIN{printf "%.3f %s\n", end - start, kib}'
}
# print_row LABEL N SECONDS KIB [MEDIAN]: one row, against the row of the same
# label before; MEDIAN, when given, is printed last.
print_row() {
  local label=$1 n=$2 seconds=$3 kib=$4 ratio=-
  local before=${measure_prev[$label]:-}
  if [ -n "$before" ] && awk "BEGIN{exit !($before > 0)}"; then
    ratio=$(awk "BEGIN{printf \"%.2f\", $seconds / $before}")
  fi
  measure_prev[$label]=$seconds
  printf '%-34s %14s %9s %10s %7s' "$label" "$n" "$seconds" "$kib" "$ratio"
  [ $# -ge 5 ] && printf ' %9s' "$5"
  printf '\n'
}
# faster S BEST: whether S seconds beat BEST (which may be empty).
faster() { [ -z "$2" ] || awk "BEGIN{exit !($1 < $2)}"; }

measure() {
  local label=$1 n=$2; shift 2
  local timing; timing=$(mktemp)
  local seconds= kib= run s k
  for ((run = 0; run < ${REPEAT:-1}; run++)); do
    if ! read -r s k < <(time_once "$timing" "$@"); then
      rm -f "$timing"
      return 1
    fi
    if faster "$s" "$seconds"; then seconds=$s kib=$k; fi
  done
  rm -f "$timing"
  print_row "$label" "$n" "$seconds" "$kib"
}

# rounds_add LABEL N COMMAND... queues a row; rounds_run runs ROUNDS rounds of
# every queued row, in queue order, then prints the rows as measure does, with
# one more column: the median over the rounds of the row's time against the
# row of the same label before in the same round. The rows of one round run
# within seconds of each other, so a slow spell of the machine that lasts
# longer changes the rows' times but hardly their ratios.
rounds_rows=()
rounds_add() {
  local row; printf -v row '%q ' "$@"
  rounds_rows+=("$row")
}
rounds_run() {
  local timing; timing=$(mktemp)
  local -a best_s best_k
  local -A times
  local round i s k
  for ((round = 0; round < ${ROUNDS:-1}; round++)); do
    for i in "${!rounds_rows[@]}"; do
      eval "set -- ${rounds_rows[$i]}"
      shift 2
      if ! read -r s k < <(time_once "$timing" "$@"); then
        rm -f "$timing"
        return 1
      fi
      if faster "$s" "${best_s[$i]:-}"; then best_s[$i]=$s best_k[$i]=$k; fi
      times[$i,$round]=$s
    done
  done
  rm -f "$timing"
  local -A last_row
  local median before
  for i in "${!rounds_rows[@]}"; do
    eval "set -- ${rounds_rows[$i]}"
    median=-
    before=${last_row[$1]:-}
    if [ -n "$before" ]; then
      median=$(for ((round = 0; round < ${ROUNDS:-1}; round++)); do
        echo "${times[$i,$round]} ${times[$before,$round]}"
      done | awk '$2 > 0 {print $1 / $2}' | sort -g |
        awk '{r[NR] = $1} END{if (NR == 0) printf "-"; else printf "%.2f", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2}')
    fi
    last_row[$1]=$i
    print_row "$1" "$2" "${best_s[$i]}" "${best_k[$i]}" "$median"
  done
  rounds_rows=()
}
