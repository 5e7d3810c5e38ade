#!/usr/bin/env bash
# The paths of the tool and the library as ratios to `cat FILE > OUT` on the
# same machine, each beside its target, and the peak memory of add and del:
#
#   bench/ratios.sh [--lines N] [--runs R] BUILD_DIR [EARLIER_BUILD_DIR]
#
# BUILD_DIR is a Release build folder holding nseq, libnseq.so and bench/
# (this script builds nothing; it warns when the build is of another type).
# With EARLIER_BUILD_DIR (a build of an earlier commit, whose bench/clip.cpp
# is this one's) each path runs with both builds in the same rounds, and a
# column shows the earlier ratios: before and after under the same load.
# The program is nseq_bench_gen's: N lines (default 1,000,000, with N/1000
# loop labels: about 47 MB with CR LF line ends). The configurations run in
# turn, one run each per round, so that a change in the machine's load falls
# on all of them alike; each figure is the median of R rounds (default 7,
# the least for a figure to keep), the peak memory the largest. Every run
# starts with the data written before it on disk (an untimed sync).
set -euo pipefail

usage() {
  echo "usage: bench/ratios.sh [--lines N] [--runs R] BUILD_DIR" \
    "[EARLIER_BUILD_DIR]" >&2
  exit 2
}

lines=1000000
runs=7
while [ $# -gt 0 ]; do
  case "$1" in
  --lines) [ $# -ge 2 ] || usage; lines=$2; shift 2 ;;
  --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
  -*) usage ;;
  *) break ;;
  esac
done
[ $# -eq 1 ] || [ $# -eq 2 ] || usage
build=$1
earlier=${2:-}
case "$lines$runs" in *[!0-9]*) usage ;; esac
[ "$runs" -ge 1 ] || usage

gen=$build/bench/nseq_bench_gen
timer=$build/bench/nseq_bench_timer
copy=$build/bench/nseq_bench_copy
for dir in "$build" $earlier; do
  for program in "$dir/nseq" "$dir/bench/nseq_bench_clip" "$gen" "$timer" \
    "$copy"; do
    if [ ! -x "$program" ]; then
      echo "bench/ratios.sh: $program is missing; build $dir first" >&2
      exit 1
    fi
  done
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt" \
    2>/dev/null)
  if [ "$type" != Release ]; then
    echo "bench/ratios.sh: $dir is a '${type:-unknown}' build, not Release:" \
      "the figures are not comparable" >&2
  fi
done
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" \
  2>/dev/null)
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
tool=$build/nseq
clip=$build/bench/nseq_bench_clip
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
if [ -n "$earlier" ] &&
  [ "$("$earlier/bench/nseq_bench_clip" --process "$file" || true)" != "$clipBytes" ]; then
  echo "bench/ratios.sh: $earlier/bench/nseq_bench_clip --process does not" \
    "give ADD_N's $clipBytes bytes (build it from this bench/clip.cpp)" >&2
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
# The paths of one build, their names after PREFIX.
paths() { # PREFIX BUILD_DIR
  local p=$1 tool=$2/nseq clip=$2/bench/nseq_bench_clip
  config "${p}add" /dev/null -- "$tool" add "$file"
  config "${p}del" /dev/null -- "$tool" del "$file"
  config "${p}add-one" /dev/null -- "$tool" add --threads 0 "$file"
  [ -z "$pair" ] || config "${p}add-two" /dev/null -- $pair "$tool" add "$file"
  config "${p}add-pipe" "$file" --pipe -- "$tool" add
  config "${p}del-pipe" "$file" --pipe -- "$tool" del
  config "${p}check" /dev/null -- "$tool" check "$file"
  config "${p}add-library" /dev/null -- \
    "$tool" add --library-rules --force "$file"
  config "${p}addn" /dev/null -- "$clip" --process "$file"
  config "${p}host" /dev/null -- "$clip" --host "$file"
}
paths "" "$build"
if [ -n "$earlier" ]; then
  # Each path of the earlier build right after the same of this one.
  paths "earlier-" "$earlier"
  ordered=()
  for name in "${names[@]}"; do
    case "$name" in earlier-*) continue ;; esac
    ordered+=("$name")
    [ -z "${commands[earlier-$name]:-}" ] || ordered+=("earlier-$name")
  done
  names=("${ordered[@]}")
fi
# Every other round runs each pair the other way round: whichever of two
# runs comes first pays for what the run before them left behind.
turned=()
for ((i = 0; i < ${#names[@]}; ++i)); do
  next=${names[$((i + 1))]:-}
  if [ "$next" = "earlier-${names[$i]}" ]; then
    turned+=("$next" "${names[$i]}")
    ((++i))
  else
    turned+=("${names[$i]}")
  fi
done

declare -A walls rss
for ((round = 0; round < runs; ++round)); do
  order=("${names[@]}")
  [ $((round % 2)) -eq 0 ] || order=("${turned[@]}")
  for name in "${order[@]}"; do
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
printf "%s of %s processors usable; medians of %d interleaved runs\n" \
  "$cores" "$all" "$runs"
[ -z "$earlier" ] || printf "earlier: %s, in the same rounds\n" "$earlier"
echo
if [ -n "$earlier" ]; then
  row="| %-44s | %9s | %-6s | %-7s | %-8s | %s |\n"
  printf "$row" "path" "wall" "ratio" "earlier" "target" ""
  printf "$row" "---" "---:" "---" "---" "---" ""
else
  row="| %-44s | %9s | %-6s | %-8s | %s |\n"
  printf "$row" "path" "wall" "ratio" "target" ""
  printf "$row" "---" "---:" "---" "---" ""
fi
line() { # LABEL KEY UNIT LIMIT|- [NOTE]
  local r before=() target="" note=${5:-}
  r=$(ratio "${wall[$2]}" "${wall[$3]}")
  if [ -n "$earlier" ]; then
    if [ -n "${wall[earlier-$2]:-}" ]; then
      local unit=$3
      [ -z "${wall[earlier-$3]:-}" ] || unit=earlier-$3
      before=("$(ratio "${wall[earlier-$2]}" "${wall[$unit]}")")
    else
      before=("")
    fi
  fi
  if [ "$4" != - ]; then
    target="<= ${4}x"
    note="$(verdict "$r" "$4")${note:+; $note}"
  fi
  printf "$row" "$1" "$(ms "${wall[$2]}")" "$r" "${before[@]}" "$target" \
    "$note"
}
line "\`cat FILE > OUT\`" cat cat - "the unit"
line "read twice, write once, no work" copy cat - "the floor of two passes"
line "\`add\`, default threads" add cat 1.35
line "\`del\`, default threads" del cat 1.30
line "\`add --threads 0\` (one thread)" add-one cat 2.1
if [ -n "$pair" ]; then
  line "\`add\` on 2 CPUs (\`taskset -c 0,1\`)" add-two cat 1.9
else
  echo "(\`add\` on 2 CPUs skipped: no taskset -c 0,1)"
fi
line "\`cat FILE \\| nseq add\`" add-pipe cat 3.2
line "\`check\`" check cat 2.5
line "\`add --library-rules --force\`, to \`add\`" add-library add 1.15
line "\`ADD_N\` whole host process" addn cat 3.2 \
  "read FILE, put it, ADD_N"
line "  its host part alone (read, put)" host cat - "the floor of the row above"

memory() { # PREFIX
  local p=$1 file pipe
  file=$(( ${rss[${p}add]} > ${rss[${p}del]} ? ${rss[${p}add]} : ${rss[${p}del]} ))
  pipe=$(( ${rss[${p}add-pipe]} > ${rss[${p}del-pipe]} ? ${rss[${p}add-pipe]} : ${rss[${p}del-pipe]} ))
  printf "add / del: file %s / %s, pipe %s / %s" \
    "$(mib "${rss[${p}add]}")" "$(mib "${rss[${p}del]}")" \
    "$(mib "${rss[${p}add-pipe]}")" "$(mib "${rss[${p}del-pipe]}")"
  awk -v f="$file" -v p="$pipe" \
    'BEGIN { print ((f <= 16384 && p <= 16384) ? "; <= 16 MiB: met" : "; <= 16 MiB: NOT MET") }'
}
echo
printf "peak RSS of %s\n" "$(memory "")"
[ -z "$earlier" ] || printf "earlier:    %s\n" "$(memory earlier-)"
