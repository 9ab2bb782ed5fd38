#!/usr/bin/env bash
# Times split_write against cat and unix2dos as whole processes, on inputs of 1, 16 and
# 256 MiB with short (~10-byte) and typical (~60-byte) lines, and prints a table of median wall
# time and peak memory. Every program writes a new output file on every run.
#
#   bench/linelist/compare.sh [BUILD_DIR] [MiB...]
#
# BUILD_DIR (default: build-rel at the top of the tree) must hold an optimised build
# (-DCMAKE_BUILD_TYPE=Release) of make_inputs and split_write. RUNS sets the runs per program
# (default 5). Inputs and outputs live in a temporary directory under TMPDIR (or /tmp) that
# is removed at the end.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build-rel}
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

# run NAME INPUT OUTPUT: one timed run; appends "milliseconds peak-KiB" to $work/NAME.runs.
run() {
  local name=$1 input=$2 output=$3 start end
  rm -f "$output"
  start=$EPOCHREALTIME
  case $name in
    split_write) /usr/bin/time -f %M -o "$work/rss" "$bin/split_write" "$input" "$output" ;;
    cat) /usr/bin/time -f %M -o "$work/rss" cat "$input" > "$output" ;;
    unix2dos) /usr/bin/time -f %M -o "$work/rss" unix2dos -q -n "$input" "$output" 2> /dev/null ;;
  esac
  end=$EPOCHREALTIME
  local micros=$(((${end/./} - ${start/./})))
  echo "$((micros / 1000)).$(printf %03d $((micros % 1000)))  $(tail -n 1 "$work/rss")" \
    >> "$work/$name.runs"
}

median_ms() { awk '{print $1}' "$work/$1.runs" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
peak_kib() { awk '{print $2}' "$work/$1.runs" | sort -n | tail -n 1; }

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
/usr/bin/time -f %M -o "$work/rss" "$bin/split_write" "$work/empty.txt" "$work/empty.out"
base=$(tail -n 1 "$work/rss")
echo "split_write with an empty input: peak $(awk -v k="$base" 'BEGIN {printf "%.1f", k / 1024}') MiB; $runs runs each, medians"

printf '%-16s %8s | %11s %8s %11s | %9s %9s | %8s %9s %9s | %s\n' input lines \
  split_write cat unix2dos u2d/split split/cat "peak MiB" peak/text "net/text" "same bytes"
for size in "${sizes[@]}"; do
  for kind in short typical; do
    input=$work/$kind-${size}M.txt
    rm -f "$work"/*.runs
    for ((r = 0; r < runs; r++)); do
      for name in split_write cat unix2dos; do run "$name" "$input" "$work/$name.out"; done
    done
    split=$(median_ms split_write)
    cat_ms=$(median_ms cat)
    u2d=$(median_ms unix2dos)
    peak=$(peak_kib split_write)
    lines=$(tr -cd '\n' < "$input" | wc -c)
    printf '%-16s %8s | %8s ms %5s ms %8s ms | %8sx %8sx | %8s %8sx %8sx | %s\n' \
      "$kind-${size}M" "$lines" "$split" "$cat_ms" "$u2d" \
      "$(awk -v a="$u2d" -v b="$split" 'BEGIN {printf "%.1f", a / b}')" \
      "$(awk -v a="$split" -v b="$cat_ms" 'BEGIN {printf "%.1f", a / b}')" \
      "$(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}')" \
      "$(awk -v k="$peak" -v s="$size" 'BEGIN {printf "%.2f", k / 1024 / s}')" \
      "$(awk -v k="$peak" -v b="$base" -v s="$size" 'BEGIN {printf "%.2f", (k - b) / 1024 / s}')" \
      "$(same_bytes "$work/split_write.out" "$work/unix2dos.out")"
    rm -f "$work"/*.out
  done
  rm -f "$work"/*-"${size}"M.txt
done
