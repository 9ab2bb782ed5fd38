#!/usr/bin/env bash
# Times split_write against cat and unix2dos as whole processes, on inputs of 1, 16 and
# 256 MiB with short (~10-byte) and typical (~60-byte) lines, and prints a table of median wall
# and CPU time and of split_write's peak memory. Every program writes a new output file on
# every run; the runs of the three programs take turns.
#
#   bench/linelist/compare.sh [BUILD_DIR] [MiB...]
#
# BUILD_DIR (default: build/release at the top of the tree) must hold an optimised build
# (-DCMAKE_BUILD_TYPE=Release) of make_inputs and split_write. unix2dos runs as a filter
# (`unix2dos <IN >OUT`), its fastest way. RUNS sets the timed runs per
# program (default 5); peak memory comes from one more run of split_write. Inputs and outputs
# live in a temporary directory under TMPDIR (or /tmp) that is removed at the end. The machine
# should be otherwise idle.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/release}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1 16 256)
runs=${RUNS:-5}

bin=$build/bench/linelist
for program in "$bin/make_inputs" "$bin/split_write" /usr/bin/time; do
  [[ -x $program ]] || { echo "compare.sh: $program is missing" >&2; exit 2; }
done
command -v unix2dos > /dev/null || { echo "compare.sh: unix2dos is missing (dos2unix)" >&2; exit 2; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2> /dev/null || true)
[[ $type == Release || $type == RelWithDebInfo ]] ||
  echo "compare.sh: warning: $build is not an optimised build (CMAKE_BUILD_TYPE='$type')" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/qn-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/make_inputs" "$work" "${sizes[@]}" > /dev/null

# run NAME INPUT OUTPUT: one timed run; appends "wall-ms cpu-ms" to $work/NAME.runs. Wall and
# CPU (user + system) time come from the shell, in milliseconds, with nothing wrapped around
# the program.
run() {
  local name=$1 input=$2 output=$3 wall user sys
  rm -f "$output"
  local TIMEFORMAT='%3R %3U %3S'
  {
    case $name in
      split_write) time "$bin/split_write" "$input" "$output" ;;
      cat) time cat "$input" > "$output" ;;
      unix2dos) time unix2dos < "$input" > "$output" 2> /dev/null ;;
    esac
  } 2> "$work/times"
  read -r wall user sys < "$work/times"
  awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {printf "%.1f %.1f\n", w * 1000, (u + s) * 1000}' \
    >> "$work/$name.runs"
}

# peak NAME INPUT OUTPUT: the peak resident memory of one more run, in KiB, from /usr/bin/time.
peak() {
  local name=$1 input=$2 output=$3
  rm -f "$output"
  case $name in
    split_write) /usr/bin/time -f %M -o "$work/rss" "$bin/split_write" "$input" "$output" ;;
    cat) /usr/bin/time -f %M -o "$work/rss" cat "$input" > "$output" ;;
    unix2dos) /usr/bin/time -f %M -o "$work/rss" unix2dos < "$input" > "$output" 2> /dev/null ;;
  esac
  tail -n 1 "$work/rss"
}

median() { awk -v c="$2" '{print $c}' "$work/$1.runs" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a / b}'; }

# The bytes agree with unix2dos's, apart from the CR LF that split_write adds to a last line
# that has no line end.
same_bytes() {
  local ours=$1 theirs=$2 a b
  a=$(stat -c %s "$ours")
  b=$(stat -c %s "$theirs")
  if [[ $a -eq $b ]]; then cmp -s "$ours" "$theirs" && echo yes || echo NO; return; fi
  if [[ $a -eq $((b + 2)) ]] && cmp -s -n "$b" "$ours" "$theirs" &&
    [[ $(tail -c 2 "$ours" | od -An -tx1 | tr -d ' ') == 0d0a ]]; then
    echo yes
  else
    echo NO
  fi
}

# What split_write holds with nothing to do (program and libraries), so that the table can show
# the memory that the text itself costs.
: > "$work/empty.txt"
base=$(peak split_write "$work/empty.txt" "$work/empty.out")
echo "split_write with an empty input: peak $(awk -v k="$base" 'BEGIN {printf "%.1f", k / 1024}') MiB; $runs runs each, medians"

printf '%-12s %8s | %-28s | %-26s | %9s %9s | %8s %9s %8s | %s\n' "" "" \
  "wall ms: split   cat   u2d" "cpu ms: split   cat   u2d" "wall" "wall" "split" "" "" "same"
printf '%-12s %8s | %28s | %26s | %9s %9s | %8s %9s %8s | %s\n' input lines "" "" \
  u2d/split split/cat "peak MiB" peak/text net/text bytes
for size in "${sizes[@]}"; do
  for kind in short typical; do
    input=$work/$kind-${size}M.txt
    rm -f "$work"/*.runs
    for ((r = 0; r < runs; r++)); do
      for name in split_write cat unix2dos; do run "$name" "$input" "$work/$name.out"; done
    done
    split=$(median split_write 1)
    cat_ms=$(median cat 1)
    u2d=$(median unix2dos 1)
    peak=$(peak split_write "$input" "$work/split_write.out")
    lines=$(tr -cd '\n' < "$input" | wc -c)
    printf '%-12s %8s | %10s %7s %9s | %10s %6s %8s | %8sx %8sx | %8s %8sx %7sx | %s\n' \
      "$kind-${size}M" "$lines" "$split" "$cat_ms" "$u2d" \
      "$(median split_write 2)" "$(median cat 2)" "$(median unix2dos 2)" \
      "$(ratio "$u2d" "$split")" "$(ratio "$split" "$cat_ms")" \
      "$(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}')" \
      "$(awk -v k="$peak" -v s="$size" 'BEGIN {printf "%.2f", k / 1024 / s}')" \
      "$(awk -v k="$peak" -v b="$base" -v s="$size" 'BEGIN {printf "%.2f", (k - b) / 1024 / s}')" \
      "$(same_bytes "$work/split_write.out" "$work/unix2dos.out")"
    rm -f "$work"/*.out
  done
  rm -f "$work"/*-"${size}"M.txt
done
