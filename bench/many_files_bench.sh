#!/bin/sh
# Two builds of pak, A and B, in turn (A B A B ...) on an archive of many
# small files, where the work per name counts and the data does not:
# pak create, pak list and pak test. Prints the median wall time of each and
# the median of the ratios A/B pair by pair.
#
#   bench/many_files_bench.sh PAK_A PAK_B
#
# The input is generated once: BENCH_FILES files (default 20000) of 64 to
# 1087 bytes each, 200 to a directory, named "dir-NNN/Übersicht NNNNN.txt"
# and stored in code page 1252, the same bytes on every machine. The archive
# for list and test is made by PAK_B. Environment: BENCH_DIR (scratch,
# default /tmp/pak_bench), BENCH_FILES, BENCH_RUNS (pairs, default 7).
set -eu

[ $# -eq 2 ] || { echo "usage: $0 PAK_A PAK_B" >&2; exit 2; }
# Both run in the input directory: relative paths are made absolute.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
pak_a=$(absolute "$1")
pak_b=$(absolute "$2")
scratch=${BENCH_DIR:-/tmp/pak_bench}
files=${BENCH_FILES:-20000}
runs=${BENCH_RUNS:-7}
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

input=$scratch/small-$files
if [ ! -f "$input.done" ]; then
  echo "generating $files small files in $input ..."
  rm -rf "$input"
  python3 - "$input" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20000)
for i in range(count):
    folder = os.path.join(root, "dir-%03d" % (i // 200))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "\u00dcbersicht %05d.txt" % i), "wb") as f:
        f.write(bytes(rng.randrange(97, 123) for _ in range(64 + rng.randrange(1024))))
PY
  touch "$input.done"
fi

work=$scratch/many
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
(cd "$input" && "$pak_b" create -o "$work/list.pak" --base 'C:\Bench' . >/dev/null)

# seconds COMMAND...: the wall time of one run, in the input directory.
seconds() {
  start=$(date +%s.%N)
  (cd "$input" && "$@") >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| %-28s | %8s | %8s | %8s |\n' "$files small files" "A s" "B s" "A/B"
printf '|%s|%s|%s|%s|\n' "------------------------------" "---------:" "---------:" "---------:"
for command in create list test; do
  : >"$work/a"
  : >"$work/b"
  : >"$work/ratio"
  run=0
  while [ "$run" -le "$runs" ]; do
    for side in a b; do
      pak=$pak_a
      [ "$side" = b ] && pak=$pak_b
      case $command in
        create)
          rm -f "$work/out.pak"
          t=$(seconds "$pak" create -o "$work/out.pak" --base 'C:\Bench' .) ;;
        *) t=$(seconds "$pak" "$command" "$work/list.pak") ;;
      esac
      # The first pair warms up and does not count.
      [ "$run" -gt 0 ] && echo "$t" >>"$work/$side"
    done
    if [ "$run" -gt 0 ]; then
      paste "$work/a" "$work/b" | tail -n 1 | awk '{ printf "%.4f\n", $1 / $2 }' >>"$work/ratio"
    fi
    run=$((run + 1))
  done
  printf '| %-28s | %8.3f | %8.3f | %7.3fx |\n' "pak $command" "$(median <"$work/a")" "$(median <"$work/b")" \
    "$(median <"$work/ratio")"
done
