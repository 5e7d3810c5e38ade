#!/usr/bin/env bash
# Pathological inputs through the nseq tool, file to file: one line of
# 100 MB, 1,000,000 GOTO labels, 10,000,000 empty lines. Prints the time and
# peak memory of `nseq add` and `nseq del` on each, next to `cat`, and the
# same at a tenth of the size to show that the run stays linear. Fails when
# a run errs or passes its (generous) bound. A benchmark: not run by ctest.
#
#   bench/pathological.sh [path/to/nseq]     (default: build/nseq)
#
# NSEQ_BENCH_DIR picks the scratch folder (about 700 MB is written there).
set -euo pipefail
cd "$(dirname "$0")/.."

tool="${1:-build/nseq}"
if [ ! -x "$tool" ]; then
  echo "pathological.sh: no nseq at $tool (build it first, or pass its path)" >&2
  exit 2
fi
scratch="${NSEQ_BENCH_DIR:-${TMPDIR:-/tmp}}"
work=$(mktemp -d "$scratch/nseq-pathological-XXXXXX")
trap 'rm -rf "$work"' EXIT

have_time=0
[ -x /usr/bin/time ] && /usr/bin/time -f %M true 2>/dev/null && have_time=1

# measure OUT COMMAND...: runs COMMAND with standard output to OUT and sets
# secs (wall time) and peak_mb (peak resident memory; "?" without GNU time).
measure() {
  local out=$1 t0 t1 kb
  shift
  t0=$(date +%s%N)
  if [ "$have_time" -eq 1 ]; then
    /usr/bin/time -o "$work/time" -f "%M" "$@" > "$out" || return 1
  else
    "$@" > "$out" || return 1
  fi
  t1=$(date +%s%N)
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  peak_mb="?"
  if [ "$have_time" -eq 1 ]; then
    read -r kb < "$work/time"
    peak_mb=$(( kb / 1024 ))
  fi
}

# The inputs, CR LF as CAM systems write them; $1 is the scale (10 or 1:
# full size or a tenth).
make_long_line() {   # one block of 100 MB
  local n=$(( 10000000 * $1 ))
  { printf 'N10 G01 X'; head -c "$n" /dev/zero | tr '\0' '7'
    printf ' GOTO10\r\nN20 M30\r\n'; }
}
make_labels() {      # 1,000,000 distinct jump targets, none of them a block
  awk -v n=$(( 100000 * $1 )) 'BEGIN {
    for (i = 1; i <= n; i++) printf "IF [#1 EQ %d] GOTO%d\r\n", i, i }'
}
make_empty_lines() { # 10,000,000 empty lines (numbering drops them all)
  ( set +o pipefail; yes $'\r' | head -n $(( 1000000 * $1 )) )
}

# case: name, generator, bound in seconds, bound in MiB of peak memory
cases=(
  "line-100MB make_long_line 30 1024"
  "labels-1M make_labels 30 1024"
  "empty-10M make_empty_lines 30 256"
)

printf '%-12s %-6s %10s %9s %9s %11s %8s %s\n' \
  case run "size MB" seconds "peak MB" "1/10 (s)" ratio verdict
status=0
for entry in "${cases[@]}"; do
  read -r name gen max_secs max_mb <<< "$entry"
  "$gen" 10 > "$work/$name.nc"
  "$gen" 1 > "$work/$name-tenth.nc"
  size_mb=$(( $(stat -c %s "$work/$name.nc") / 1000000 ))
  for run in cat add del; do
    if [ "$run" = cat ]; then cmd=(cat); else cmd=("$tool" "$run"); fi
    measure "$work/out" "${cmd[@]}" "$work/$name-tenth.nc" || true
    tenth=$secs
    if ! measure "$work/out" "${cmd[@]}" "$work/$name.nc"; then
      printf '%-12s %-6s %10s  FAILED (exit status)\n' "$name" "$run" "$size_mb"
      status=1
      continue
    fi
    ratio=$(awk -v a="$secs" -v b="$tenth" \
      'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }')
    verdict=ok
    if [ "$run" != cat ]; then
      if awk -v s="$secs" -v m="$max_secs" 'BEGIN { exit !(s > m) }'; then
        verdict="SLOW (bound $max_secs s)"
        status=1
      elif [ "$peak_mb" != "?" ] && [ "$peak_mb" -gt "$max_mb" ]; then
        verdict="MEMORY (bound $max_mb MB)"
        status=1
      fi
    fi
    printf '%-12s %-6s %10s %9s %9s %11s %8s %s\n' \
      "$name" "$run" "$size_mb" "$secs" "$peak_mb" "$tenth" "$ratio" "$verdict"
  done
  rm -f "$work/$name.nc" "$work/$name-tenth.nc" "$work/out"
done
exit "$status"
