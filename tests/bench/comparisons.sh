#!/usr/bin/env bash
# The commands' benchmarks agree with themselves whatever runs before them:
# each comparison alone in a process of its own, then every benchmark in one
# process in the reverse of the program's order, all on the quick plan (a
# tenth of the runs). Every run must end with status 0, and the report must
# find every comparison's outputs equal, and every figure measured, in every
# repetition (scripts/bench-commands-report fails otherwise).
#   tests/bench/comparisons.sh PROGRAM REPORT
set -euo pipefail
program=$1
report=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELLWICK_BENCH_QUICK=1 PELLWICK_BENCH_DATA=$work/data

# The benchmarks' names, without Google Benchmark's suffixes.
mapfile -t comparisons < <("$program" --benchmark_list_tests |
  sed -E 's#/(iterations|repeats|manual_time|real_time|threads)(:[0-9]+)?.*$##' | grep -- '_vs_' | sort -u)
(( ${#comparisons[@]} >= 8 )) || { echo "comparisons.sh: only ${#comparisons[@]} comparisons listed" >&2; exit 1; }

failed=0
check() {  # what, then the program's arguments
  local what=$1
  shift
  local status=0
  "$program" --benchmark_out="$work/run.json" --benchmark_out_format=json "$@" >"$work/run.log" 2>&1 || status=$?
  if (( status != 0 )); then
    echo "comparisons.sh: $what: the program ended with status $status" >&2
    tail -5 "$work/run.log" >&2
    failed=1
    return
  fi
  if ! python3 "$report" "$work/run.json" "$work/threads.dat" "" >"$work/report.txt" 2>&1; then
    echo "comparisons.sh: $what:" >&2
    grep -E 'DISAGREE|FAILED|disagree' "$work/report.txt" >&2 || cat "$work/report.txt" >&2
    failed=1
  fi
}

for name in "${comparisons[@]}"; do
  check "$name alone" --benchmark_filter="^$name/|^$name\$"
done
check "every benchmark in reverse order" --reverse
exit "$failed"
