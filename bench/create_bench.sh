#!/bin/sh
# Throughput of `pak create` (level fastest, one and two threads) next to
# `zip -1` and `tar | gzip -1` on the same ~200 MB of mixed input.
#
#   bench/create_bench.sh [PAK]          PAK defaults to build/native/bin/pak
#
# Environment: BENCH_DIR (scratch directory, default /tmp/pak_bench),
# BENCH_MB (input size in MB, default 200), BENCH_RUNS (default 3).
# The input is generated once by gen_input.py and kept for later runs.
# Each command runs BENCH_RUNS times; the best time counts. MB = 10^6 bytes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
pak=${1:-$root/build/native/bin/pak}
scratch=${BENCH_DIR:-/tmp/pak_bench}
megabytes=${BENCH_MB:-200}
runs=${BENCH_RUNS:-3}

[ -x "$pak" ] || { echo "no pak at $pak; build the native preset first" >&2; exit 1; }
for tool in python3 zip gzip tar; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

input=$scratch/input-$megabytes
if [ ! -f "$input.done" ]; then
  echo "generating $megabytes MB of input in $input ..."
  rm -rf "$input"
  python3 "$root/bench/gen_input.py" "$input" "$megabytes"
  touch "$input.done"
fi
bytes=$(find "$input" -type f -exec cat {} + | wc -c)
files=$(find "$input" -type f | wc -l)
out=$scratch/out
mkdir -p "$out"
cd "$input"
find . -type f -exec cat {} + >/dev/null  # into the page cache before the first run

# best_seconds OUTPUT COMMAND: the best wall time of the command (run in the
# input directory, OUTPUT removed before each run).
best_seconds() {
  output=$1
  command=$2
  if command -v hyperfine >/dev/null; then
    hyperfine --runs "$runs" --prepare "rm -f $output*" --export-csv "$out/timing.csv" --style none \
      "$command" >/dev/null
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "min") column = i } NR == 2 { print $column }' \
      "$out/timing.csv"
    return
  fi
  best=""
  run=0
  while [ "$run" -lt "$runs" ]; do
    rm -f "$output"*
    start=$(date +%s.%N)
    sh -c "$command" >/dev/null
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    run=$((run + 1))
  done
  echo "$best"
}

# size OUTPUT: bytes of the output file and its further volumes.
size() { cat "$1"* | wc -c; }

printf 'input: %s files, %s bytes (%s MB), best of %s runs, %s cores\n\n' \
  "$files" "$bytes" "$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')" "$runs" "$(nproc)"
printf '| %-26s | %8s | %8s | %9s | %9s |\n' "command" "seconds" "MB/s" "output %" "vs gzip"
printf '|%s|%s|%s|%s|%s|\n' "----------------------------" "---------:" "---------:" "----------:" "----------:"

gzip_rate=""
report() {
  name=$1
  seconds=$2
  output=$3
  rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", b / 1e6 / s }')
  [ -n "$gzip_rate" ] || gzip_rate=$rate
  printf '| %-26s | %8.2f | %8s | %9s | %8sx |\n' "$name" "$seconds" "$rate" \
    "$(awk -v o="$(size "$output")" -v b="$bytes" 'BEGIN { printf "%.1f", 100 * o / b }')" \
    "$(awk -v r="$rate" -v g="$gzip_rate" 'BEGIN { printf "%.2f", r / g }')"
}

report "tar cf - . + gzip -1" "$(best_seconds "$out/bench.tar.gz" "tar cf - . | gzip -1 > $out/bench.tar.gz")" \
  "$out/bench.tar.gz"
report "zip -1 -r -q" "$(best_seconds "$out/bench.zip" "zip -1 -r -q $out/bench.zip .")" "$out/bench.zip"
for threads in 1 2; do
  report "pak create -j $threads" \
    "$(best_seconds "$out/bench$threads." "'$pak' create -o $out/bench$threads.pak --level fastest -j $threads --base 'C:\\Bench' .")" \
    "$out/bench$threads."
done

# The smallest archives: pak at its top level against zip -9, and against
# the same archive with every block packed by zlib at level 9.
echo
"$pak" create -o "$out/max.pak" --level max --base 'C:\Bench' . >/dev/null
zip -9 -r -q "$out/max.zip" .
printf '| %-26s | %14s | %9s |\n' "smallest" "bytes" "output %"
printf '|%s|%s|%s|\n' "----------------------------" "---------------:" "----------:"
for output in "pak create --level max:$out/max.pak" "zip -9 -r -q:$out/max.zip"; do
  printf '| %-26s | %14s | %9s |\n' "${output%%:*}" "$(size "${output#*:}")" \
    "$(awk -v o="$(size "${output#*:}")" -v b="$bytes" 'BEGIN { printf "%.1f", 100 * o / b }')"
done
compare=$(dirname "$pak")/level_compare
[ -x "$compare" ] && echo && "$compare" "$out/max.pak"
rm -rf "$out"
