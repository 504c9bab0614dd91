#!/bin/sh
# Two builds of pak, A and B, restoring the same archives in turn (A B A B
# ...): into a fresh, empty directory, and over a previous restore of the
# same archive (every file replaced). Prints the median wall time of each
# and the median of the ratios A/B pair by pair, which holds on a machine
# whose speed drifts while the figures alone do not.
#
#   bench/pair_bench.sh PAK_A PAK_B [DIR ...]
#
# Each DIR is packed once with PAK_B (--level fastest; the archive format is
# the same for both); without any, the generated 200 MB mix of
# restore_bench.sh and its copy of the Wine DLL tree when they are there.
# Environment: BENCH_DIR (scratch, default /tmp/pak_bench), BENCH_RUNS
# (pairs, default 7).
set -eu

[ $# -ge 2 ] || { echo "usage: $0 PAK_A PAK_B [DIR ...]" >&2; exit 2; }
pak_a=$1
pak_b=$2
shift 2
scratch=${BENCH_DIR:-/tmp/pak_bench}
runs=${BENCH_RUNS:-7}
if [ $# -eq 0 ]; then
  for dir in "$scratch/input-200" "$scratch/program-tree"; do
    [ -d "$dir" ] && set -- "$@" "$dir"
  done
  [ $# -gt 0 ] || { echo "no input: run bench/restore_bench.sh once, or name directories" >&2; exit 1; }
fi

work=$scratch/pair
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# seconds COMMAND...: the wall time of one run.
seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| %-28s | %8s | %8s | %8s |\n' "restore" "A s" "B s" "A/B"
printf '|%s|%s|%s|%s|\n' "------------------------------" "---------:" "---------:" "---------:"
for dir in "$@"; do
  name=$(basename "$dir")
  (cd "$dir" && "$pak_b" create -o "$work/bench.pak" --level fastest --base 'C:\Bench' . >/dev/null)
  for mode in fresh over; do
    : >"$work/a"
    : >"$work/b"
    : >"$work/ratio"
    rm -rf "$work/over"
    [ "$mode" = over ] && "$pak_b" extract --full-path "$work/bench.pak" "$work/over" >/dev/null
    run=0
    while [ "$run" -le "$runs" ]; do
      for side in a b; do
        pak=$pak_a
        [ "$side" = b ] && pak=$pak_b
        out=$work/over
        if [ "$mode" = fresh ]; then
          out=$work/out
          rm -rf "$out"
        fi
        cat "$work/bench.pak" >/dev/null
        sync
        t=$(seconds "$pak" extract --full-path "$work/bench.pak" "$out")
        # The first pair warms up and does not count.
        [ "$run" -gt 0 ] && echo "$t" >>"$work/$side"
      done
      if [ "$run" -gt 0 ]; then
        paste "$work/a" "$work/b" | tail -n 1 | awk '{ printf "%.4f\n", $1 / $2 }' >>"$work/ratio"
      fi
      run=$((run + 1))
    done
    printf '| %-28s | %8.3f | %8.3f | %7.3fx |\n' "$name, $mode" "$(median <"$work/a")" "$(median <"$work/b")" \
      "$(median <"$work/ratio")"
  done
done
