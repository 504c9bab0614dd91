#!/bin/sh
# Throughput of `pak extract` next to `unzip` and `tar -xzf` on the same
# input, the in-memory ceiling (bench/inflate_limit), and the peak memory of
# `pak extract` for a 10 MB and a ~1 GB archive. Two inputs: ~200 MB of
# generated mixed data, and a real program tree copied from the machine
# (the Windows DLLs of the Wine package, when it is installed).
#
#   bench/restore_bench.sh [BUILD_DIR]     BUILD_DIR defaults to build/native
#
# BUILD_DIR/bin must hold pak and inflate_limit; for the default directory
# they are built with the native preset when missing. Environment:
# BENCH_DIR (scratch directory, default /tmp/pak_bench; the generated input
# is kept there for later runs), BENCH_MB (input size, default 200),
# BENCH_RUNS (default 3), BENCH_MEMORY=0 to leave out the memory part,
# BENCH_TREE (the program tree to copy; default the first Wine DLL
# directory found, none to leave the tree out).
# Each extraction goes into a fresh directory; the best wall time counts;
# MB = 10^6 bytes of restored data.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
scratch=${BENCH_DIR:-/tmp/pak_bench}
megabytes=${BENCH_MB:-200}
runs=${BENCH_RUNS:-3}
memory=${BENCH_MEMORY:-1}

if [ ! -x "$build/bin/pak" ] || [ ! -x "$build/bin/inflate_limit" ]; then
  if [ "$build" = "$root/build/native" ]; then
    (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native)
  else
    echo "no pak or inflate_limit in $build/bin; build that tree first" >&2
    exit 1
  fi
fi
pak=$build/bin/pak
limit=$build/bin/inflate_limit
for tool in python3 zip unzip gzip tar; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ "$memory" = 0 ] || [ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# input MEGABYTES: the generated input tree of that size, made once.
input() {
  dir=$scratch/input-$1
  if [ ! -f "$dir.done" ]; then
    echo "generating $1 MB of input in $dir ..." >&2
    rm -rf "$dir"
    python3 "$root/bench/gen_input.py" "$dir" "$1"
    touch "$dir.done"
  fi
  echo "$dir"
}

work=$scratch/restore
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# best_seconds COMMAND: sets seconds to the best wall time of the command,
# run in a fresh, empty $work/out each time (removing it and flushing the
# page cache to disk are not timed). A failing command ends the script.
best_seconds() {
  seconds=""
  run=0
  while [ "$run" -lt "$runs" ]; do
    rm -rf "$work/out"
    mkdir "$work/out"
    sync
    start=$(date +%s.%N)
    (cd "$work/out" && sh -c "$1") >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s.%N)
    seconds=$(awk -v s="$start" -v e="$end" -v b="$seconds" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    run=$((run + 1))
  done
  rm -rf "$work/out"
}

# bench_tree TITLE DIR: packs DIR three ways and times each extraction,
# with pak's rate against unzip's and against the in-memory limit.
bench_tree() {
  title=$1
  dir=$2
  bytes=$(find "$dir" -type f -exec cat {} + | wc -c)
  files=$(find "$dir" -type f | wc -l)
  rm -f "$work"/bench.*
  (
    cd "$dir"
    "$pak" create -o "$work/bench.pak" --level fastest --base 'C:\Bench' . >/dev/null
    zip -1 -r -q "$work/bench.zip" .
    tar cf - . | gzip -1 >"$work/bench.tar.gz"
  )
  cat "$work"/bench.* >/dev/null  # into the page cache before the first run

  printf '%s: %s files, %s bytes (%s MB), best of %s runs, %s cores\n\n' "$title" \
    "$files" "$bytes" "$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')" "$runs" "$(nproc)"
  printf '| %-34s | %8s | %8s | %9s | %9s |\n' "command" "seconds" "MB/s" "vs tar" "vs unzip"
  printf '|%s|%s|%s|%s|%s|\n' "------------------------------------" "---------:" "---------:" "----------:" \
    "----------:"
  tar_rate=""
  unzip_rate=""
  report() {
    rate=$(awk -v b="$bytes" -v s="$2" 'BEGIN { printf "%.1f", b / 1e6 / s }')
    [ -n "$tar_rate" ] || tar_rate=$rate
    printf '| %-34s | %8.2f | %8s | %8sx | %8sx |\n' "$1" "$2" "$rate" \
      "$(awk -v r="$rate" -v t="$tar_rate" 'BEGIN { printf "%.2f", r / t }')" \
      "$(awk -v r="$rate" -v u="${unzip_rate:-$rate}" 'BEGIN { printf "%.2f", r / u }')"
  }
  best_seconds "tar -xzf '$work/bench.tar.gz'"
  report "tar -xzf (gzip -1)" "$seconds"
  best_seconds "unzip -o -q '$work/bench.zip'"
  unzip_rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", b / 1e6 / s }')
  report "unzip -o -q (zip -1)" "$seconds"
  best_seconds "'$pak' extract --full-path '$work/bench.pak' ."
  pak_rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", b / 1e6 / s }')
  report "pak extract --full-path (fastest)" "$seconds"
  limit_line=$("$limit" "$work/bench.pak" "$runs")
  limit_rate=$(echo "$limit_line" | sed -n 's/.*, \([0-9.]*\) MB\/s$/\1/p')
  echo
  echo "in memory, no file I/O: $limit_line"
  echo "pak extract reaches $(awk -v p="$pak_rate" -v l="$limit_rate" 'BEGIN { printf "%.2f", p / l }') of it"
  echo
}

bench_tree "generated mix" "$(input "$megabytes")"

tree=${BENCH_TREE:-}
if [ -z "$tree" ]; then
  for candidate in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows \
                   /usr/lib/wine/x86_64-windows; do
    [ -d "$candidate" ] && { tree=$candidate; break; }
  done
fi
if [ -n "$tree" ] && [ "$tree" != none ]; then
  copy=$scratch/program-tree
  if [ ! -f "$copy.done" ]; then
    rm -rf "$copy"
    cp -r "$tree" "$copy"
    touch "$copy.done"
  fi
  bench_tree "program tree ($tree)" "$copy"
fi
source_dir=$(input "$megabytes")

[ "$memory" = 0 ] && exit 0

# peak_kb ARCHIVE: maximum resident set size of pak extract, in KB.
peak_kb() {
  rm -rf "$work/out"
  /usr/bin/time -v -o "$work/time.txt" "$pak" extract --full-path "$1" "$work/out" >/dev/null
  rm -rf "$work/out"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}

echo
printf '| %-22s | %14s | %16s |\n' "archive" "archive bytes" "peak RSS (KB)"
printf '|%s|%s|%s|\n' "------------------------" "---------------:" "------------------:"
small=$(input 10)
(cd "$small" && "$pak" create -o "$work/small.pak" --level fastest --base 'C:\Bench' . >/dev/null)
printf '| %-22s | %14s | %16s |\n' "10 MB input" "$(wc -c <"$work/small.pak")" "$(peak_kb "$work/small.pak")"
rm -f "$work/bench.zip" "$work/bench.tar.gz"
# About 1 GB: the main input five times over, hard-linked, not copied. (pak
# warns that the copies clash in a flat restore; this one keeps the paths.)
mkdir "$work/large"
for copy in 1 2 3 4 5; do cp -al "$source_dir" "$work/large/copy$copy"; done
(cd "$work/large" && "$pak" create -o "$work/large.pak" --level fastest --base 'C:\Bench' . >/dev/null 2>&1)
printf '| %-22s | %14s | %16s |\n' "$((5 * megabytes)) MB input" "$(wc -c <"$work/large.pak")" \
  "$(peak_kb "$work/large.pak")"
