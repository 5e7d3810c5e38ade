#!/usr/bin/env bash
# The paths of the tool and the library as ratios to `cat FILE > OUT` on the
# same machine, each beside its target, and the peak memory of add and del:
#
#   bench/ratios.sh [--lines N] [--runs R] BUILD_DIR
#
# BUILD_DIR is a Release build folder holding nseq, libnseq.so and bench/
# (this script builds nothing; it warns when the build is of another type).
# The program is nseq_bench_gen's: N lines (default 1,000,000, with N/1000
# loop labels: about 47 MB with CR LF line ends). The configurations run in
# turn, one run each per round, so that a change in the machine's load falls
# on all of them alike; each figure is the median of R rounds (default 7,
# the least for a figure to keep), the peak memory the largest. Every run
# starts with the data written before it on disk (an untimed sync).
set -euo pipefail

usage() {
  echo "usage: bench/ratios.sh [--lines N] [--runs R] BUILD_DIR" >&2
  exit 2
}

lines=1000000
runs=7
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
[ "$runs" -ge 1 ] || usage

tool=$build/nseq
gen=$build/bench/nseq_bench_gen
timer=$build/bench/nseq_bench_timer
copy=$build/bench/nseq_bench_copy
clip=$build/bench/nseq_bench_clip
for program in "$tool" "$gen" "$timer" "$copy" "$clip"; do
  if [ ! -x "$program" ]; then
    echo "bench/ratios.sh: $program is missing; build $build first" >&2
    exit 1
  fi
done
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
if [ "$type" != Release ]; then
  echo "bench/ratios.sh: $build is a '${type:-unknown}' build, not Release:" \
    "the figures are not comparable" >&2
fi
pair=
if command -v taskset > /dev/null && taskset -c 0,1 true 2> /dev/null; then
  pair="taskset -c 0,1"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/nseq-ratios-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
labels=$((lines / 1000))
[ "$labels" -ge 1 ] || labels=1
file=$tmp/program.nc
"$gen" --lines "$lines" --labels "$labels" "$file"
bytes=$(wc -c < "$file")

# What the tool writes is sound, and ADD_N writes the same.
"$tool" check "$file" > /dev/null
"$tool" add "$file" > "$tmp/add.nc"
"$tool" check "$tmp/add.nc" > /dev/null
"$tool" add --threads 0 "$file" | cmp -s - "$tmp/add.nc" ||
  { echo "bench/ratios.sh: add --threads 0 wrote other bytes" >&2; exit 1; }
clipBytes=$("$clip" --process "$file")
libBytes=$("$tool" add --library-rules --force "$file" | wc -c)
if [ "$clipBytes" != "$libBytes" ]; then
  echo "bench/ratios.sh: ADD_N wrote $clipBytes bytes," \
    "add --library-rules $libBytes" >&2
  exit 1
fi
rm -f "$tmp/add.nc"

names=()
declare -A commands inputs
config() { # NAME INPUT [--pipe] -- COMMAND...
  local name=$1 input=$2
  shift 2
  names+=("$name")
  inputs[$name]=$input
  commands[$name]=$(printf '%q ' "$@")
}
config cat /dev/null -- cat "$file"
config copy /dev/null -- "$copy" "$file"
config add /dev/null -- "$tool" add "$file"
config del /dev/null -- "$tool" del "$file"
config add-one /dev/null -- "$tool" add --threads 0 "$file"
[ -z "$pair" ] || config add-two /dev/null -- $pair "$tool" add "$file"
config add-pipe "$file" --pipe -- "$tool" add
config del-pipe "$file" --pipe -- "$tool" del
config check /dev/null -- "$tool" check "$file"
config add-library /dev/null -- "$tool" add --library-rules --force "$file"
config addn /dev/null -- "$clip" --process "$file"
config host /dev/null -- "$clip" --host "$file"

declare -A walls rss
for ((round = 0; round < runs; ++round)); do
  for name in "${names[@]}"; do
    eval "set -- ${commands[$name]}"
    sync
    read -r w _ _ r <<< "$("$timer" 1 "${inputs[$name]}" "$tmp/out" "$@")"
    walls[$name]+="$w "
    [ "${rss[$name]:-0}" -ge "$r" ] || rss[$name]=$r
  done
done
median() {
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A wall
for name in "${names[@]}"; do
  wall[$name]=$(median "${walls[$name]}")
done

ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
verdict() { # RATIO LIMIT
  awk -v r="${1%x}" -v l="$2" 'BEGIN { print (r <= l ? "met" : "NOT MET") }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

cores=$(nproc 2> /dev/null || echo "?")
all=$(nproc --all 2> /dev/null || echo "?")
printf "nseq ratios: %d lines, %d labels, %d bytes, CR LF; %s build;\n" \
  "$lines" "$labels" "$bytes" "${type:-unknown}"
printf "%s of %s processors usable; medians of %d interleaved runs\n\n" \
  "$cores" "$all" "$runs"
row="| %-44s | %9s | %-6s | %-8s | %s |\n"
printf "$row" "path" "wall" "ratio" "target" ""
printf "$row" "---" "---:" "---" "---" ""
line() { # LABEL KEY UNIT LIMIT|- [NOTE]
  local r
  r=$(ratio "${wall[$2]}" "${wall[$3]}")
  if [ "$4" = - ]; then
    printf "$row" "$1" "$(ms "${wall[$2]}")" "$r" "" "${5:-}"
  else
    printf "$row" "$1" "$(ms "${wall[$2]}")" "$r" "<= ${4}x" \
      "$(verdict "$r" "$4")${5:+; $5}"
  fi
}
line "\`cat FILE > OUT\`" cat cat - "the unit"
line "read twice, write once, no work" copy cat - "the floor of two passes"
line "\`add\`, default threads" add cat 1.35
line "\`del\`, default threads" del cat 1.30
line "\`add --threads 0\` (one thread)" add-one cat 2.1
if [ -n "$pair" ]; then
  line "\`add\` on 2 CPUs (\`taskset -c 0,1\`)" add-two cat 1.9
else
  printf "$row" "\`add\` on 2 CPUs" "" "" "" "skipped: no taskset -c 0,1"
fi
line "\`cat FILE \\| nseq add\`" add-pipe cat 3.2
line "\`check\`" check cat 2.5
line "\`add --library-rules --force\`, to \`add\`" add-library add 1.15
line "\`ADD_N\` whole host process" addn cat 3.2 \
  "read FILE, put it, ADD_N"
line "  its host part alone (read, put)" host cat - "the floor of the row above"

fileRss=$(( ${rss[add]} > ${rss[del]} ? ${rss[add]} : ${rss[del]} ))
pipeRss=$(( ${rss[add-pipe]} > ${rss[del-pipe]} ? ${rss[add-pipe]} : ${rss[del-pipe]} ))
memory=$(awk -v f="$fileRss" -v p="$pipeRss" \
  'BEGIN { print ((f <= 16384 && p <= 16384) ? "met" : "NOT MET") }')
echo
printf "peak RSS of add / del: file %s / %s, pipe %s / %s;" \
  "$(mib "${rss[add]}")" "$(mib "${rss[del]}")" \
  "$(mib "${rss[add-pipe]}")" "$(mib "${rss[del-pipe]}")"
printf " target <= 16 MiB: %s\n" "$memory"
