#!/usr/bin/env bash
# Times nseq against `cat FILE > OUT` on generated CAM-like programs and
# prints the figures in one table, with each ratio beside its target.
#
#   bench/run.sh [--lines N] [--runs R] BUILD_DIR
#
# BUILD_DIR is a build folder holding nseq, libnseq.so and bench/ (this
# script builds nothing). ADD_N is called three times per process, as a
# host that loads the library once calls it: the figure is that of the
# later calls, the first one's is shown beside it. N: lines of the main program (default 1,000,000,
# with N/1000 loop labels: about 47 MB with CR LF line ends); R: runs per
# figure (default 5), of which the medians are shown. The programs go into
# a temporary folder under TMPDIR, removed at the end; the default sizes
# need about 1.1 GB there.
set -euo pipefail

usage() {
  echo "usage: bench/run.sh [--lines N] [--runs R] BUILD_DIR" >&2
  exit 2
}

lines=1000000
runs=5
while [ $# -gt 1 ]; do
  case "$1" in
  --lines) lines=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  *) usage ;;
  esac
done
[ $# -eq 1 ] || usage
build=$1
case "$lines$runs" in *[!0-9]*) usage ;; esac

tool=$build/nseq
gen=$build/bench/nseq_bench_gen
timer=$build/bench/nseq_bench_timer
copy=$build/bench/nseq_bench_copy
clip=$build/bench/nseq_bench_clip
for program in "$tool" "$gen" "$timer" "$copy" "$clip"; do
  if [ ! -x "$program" ]; then
    echo "bench/run.sh: $program is missing; build $build first" >&2
    exit 1
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/nseq-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

few=$((lines / 1000))
[ "$few" -ge 1 ] || few=1
many=$((few * 100))
long=$((lines * 10))
"$gen" --lines "$lines" --labels "$few" "$tmp/few.nc"
"$gen" --lines "$lines" --labels "$many" "$tmp/many.nc"
"$gen" --lines "$long" --labels "$few" "$tmp/long.nc"
bytes=$(wc -c < "$tmp/few.nc")

# The programs are sound, and so is what nseq makes of them.
"$tool" check "$tmp/few.nc" > /dev/null
"$tool" add "$tmp/few.nc" | "$tool" check > /dev/null
"$tool" del "$tmp/many.nc" | "$tool" check > /dev/null

# The configurations run in turn, one run each per round, so that a change
# in the machine's load falls on all of them alike; each figure is the
# median of its runs, the peak memory the largest. Every run starts with
# the written data on disk (sync, untimed): otherwise the writeback of one
# configuration's output (the long programs write 500 MB) slows down the
# writes of the next.
names=()
declare -A commands inputs
config() { # NAME INPUT [--pipe] -- COMMAND...
  local name=$1 input=$2
  shift 2
  names+=("$name")
  inputs[$name]=$input
  commands[$name]=$(printf '%q ' "$@")
}
config cat /dev/null -- cat "$tmp/few.nc"
config copy /dev/null -- "$copy" "$tmp/few.nc"
for op in add del; do
  config "$op" /dev/null -- "$tool" "$op" "$tmp/few.nc"
  config "$op-many" /dev/null -- "$tool" "$op" "$tmp/many.nc"
  config "$op-long" /dev/null -- "$tool" "$op" "$tmp/long.nc"
  config "$op-pipe" "$tmp/few.nc" --pipe -- "$tool" "$op"
done

declare -A walls users syss rss
for ((round = 0; round < runs; ++round)); do
  for name in "${names[@]}"; do
    eval "set -- ${commands[$name]}"
    sync
    read -r w u s r <<< "$("$timer" 1 "${inputs[$name]}" "$tmp/out" "$@")"
    walls[$name]+="$w "
    users[$name]+="$u "
    syss[$name]+="$s "
    [ "${rss[$name]:-0}" -ge "$r" ] || rss[$name]=$r
  done
  sync
  read -r f c y b <<< "$("$clip" "$tmp/few.nc" 3)"
  walls[first]+="$f "
  walls[call]+="$c "
  walls[cycle]+="$y "
  clipBytes=$b
done
median() {
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A wall user sys
for name in "${names[@]}"; do
  wall[$name]=$(median "${walls[$name]}")
  user[$name]=$(median "${users[$name]}")
  sys[$name]=$(median "${syss[$name]}")
done
clipFirst=$(median "${walls[first]}")
clipCall=$(median "${walls[call]}")
clipCycle=$(median "${walls[cycle]}")

"$tool" add "$tmp/few.nc" > "$tmp/out"
if [ "$clipBytes" != "$(wc -c < "$tmp/out")" ]; then
  echo "bench/run.sh: ADD_N wrote $clipBytes bytes, nseq add $(wc -c < "$tmp/out")" >&2
  exit 1
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
# verdict RATIO LIMIT
verdict() {
  awk -v r="${1%x}" -v l="$2" 'BEGIN { print (r <= l ? "met" : "NOT MET") }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

header="%-34s %8s %8s %8s %10s %8s  %s\n"
printf "nseq benchmark: %d lines with %d loop labels, %d bytes, CR LF; " \
  "$lines" "$few" "$bytes"
printf "medians of %d runs, taken in turn\n\n" "$runs"
printf "$header" "" "wall s" "user s" "sys s" "peak RSS" "ratio" "target"
row() { # NAME KEY RATIO TARGET
  printf "$header" "$1" "${wall[$2]}" "${user[$2]}" "${sys[$2]}" \
    "$(mib "${rss[$2]}")" "$3" "$4"
}
row "cat FILE > OUT" cat "1.00x" "(the unit)"
row "read twice, write once, no work" copy "$(ratio "${wall[copy]}" "${wall[cat]}")" \
  "(least for two passes)"
for op in add del; do
  r=$(ratio "${wall[$op]}" "${wall[cat]}")
  row "nseq $op FILE > OUT" "$op" "$r" "<= 2x cat: $(verdict "$r" 2)"
done
for op in add del; do
  r=$(ratio "${wall[$op-many]}" "${wall[$op]}")
  row "nseq $op, $many labels" "$op-many" "$r" \
    "<= 1.2x $few labels: $(verdict "$r" 1.2)"
done
for op in add del; do
  r=$(ratio "${wall[$op-long]}" "${wall[$op]}")
  row "nseq $op, $long lines" "$op-long" "$r" \
    "<= 11x $lines lines: $(verdict "$r" 11)"
done
for op in add del; do
  r=$(ratio "${wall[$op-pipe]}" "${wall[cat]}")
  row "cat FILE | nseq $op > OUT" "$op-pipe" "$r" "(x cat)"
done
r=$(ratio "$clipCall" "${wall[cat]}")
printf "$header" "ADD_N through the clipboard" "$clipCall" "" "" "" "$r" \
  "<= 4x cat: $(verdict "$r" 4)"
printf "$header" "  its first call in a process" "$clipFirst" "" "" "" \
  "$(ratio "$clipFirst" "${wall[cat]}")" "(for comparison)"
printf "$header" "  host cycle: put, ADD_N, read" "$clipCycle" "" "" "" \
  "$(ratio "$clipCycle" "${wall[cat]}")" "(for comparison)"

fileRss=0
pipeRss=0
for key in add del add-many del-many add-long del-long; do
  [ "${rss[$key]}" -gt "$fileRss" ] && fileRss=${rss[$key]}
done
for key in add-pipe del-pipe; do
  [ "${rss[$key]}" -gt "$pipeRss" ] && pipeRss=${rss[$key]}
done
memory=$(awk -v f="$fileRss" -v p="$pipeRss" \
  'BEGIN { print ((f <= 16384 && p <= 16384) ? "met" : "NOT MET") }')
echo
printf "peak RSS of nseq: file %s, pipe %s; target <= 16 MiB for both: %s\n" \
  "$(mib "$fileRss")" "$(mib "$pipeRss")" "$memory"
