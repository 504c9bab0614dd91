#!/bin/sh
# setup.exe against pak.exe under the same Wine: both restore the same
# archive into a fresh directory, setup.exe unattended (/S) and with its
# window, driven by setup_driver (the driver's own time, measured on a
# one-file package, is taken off), pak.exe with extract. The window's work
# per block (pending messages are processed after every block) is what
# separates the windowed install from the others.
#
#   bench/wine_bench.sh [BUILD_DIR]    BUILD_DIR defaults to build/win64
#
# BUILD_DIR/bin must hold setup.exe and pak.exe, and build/native/bin/pak
# must exist (it packs the input). Environment: BENCH_DIR (scratch, default
# /tmp/pak_bench), BENCH_TREE (the directory to pack; default the program
# tree restore_bench.sh copies, else the generated 200 MB mix), BENCH_RUNS
# (default 3), WINEPREFIX (default build/wineprefix). Runs on a virtual
# display of its own. MB = 10^6 bytes of restored data.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
scratch=${BENCH_DIR:-/tmp/pak_bench}
runs=${BENCH_RUNS:-3}
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
native_pak=$root/build/native/bin/pak
for file in "$build/bin/setup.exe" "$build/bin/pak.exe" "$build/bin/setup_driver.exe" "$native_pak"; do
  [ -f "$file" ] || { echo "no $file; build the native and win64 presets first" >&2; exit 1; }
done

tree=${BENCH_TREE:-}
if [ -z "$tree" ]; then
  if [ -f "$scratch/program-tree.done" ]; then tree=$scratch/program-tree; else tree=$scratch/input-200; fi
fi
[ -d "$tree" ] || { echo "no input $tree; run bench/restore_bench.sh first or set BENCH_TREE" >&2; exit 1; }

display=90
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
work=$scratch/wine
trap 'kill $xvfb 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
/usr/lib/wine/wineserver -p
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

rm -rf "$work"
mkdir -p "$work/package"
cp "$build/bin/setup.exe" "$work/package/"
printf '[Setup]\r\nName=Bench\r\nCopyright=none\r\nDir=C:\\Bench\r\n' >"$work/package/Setup.inf"
(cd "$tree" && "$native_pak" create -o "$work/package/Setup.pak" --level fastest --base 'C:\Bench' . >/dev/null 2>&1)
bytes=$("$native_pak" list "$work/package/Setup.pak" | tail -n 1 | awk '{ print $1 }')
cat "$work/package/Setup.pak" >/dev/null
out_unix=$WINEPREFIX/drive_c/bench-out

# best_seconds COMMAND: the best wall time of the command over the runs,
# each into an empty C:\bench-out.
best_seconds() {
  best=""
  run=0
  while [ "$run" -lt "$runs" ]; do
    rm -rf "$out_unix"
    sync
    cat "$work/package/Setup.pak" >/dev/null  # the archive is read from memory every time
    start=$(date +%s.%N)
    (cd "$work/package" && sh -c "$1") </dev/null >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    run=$((run + 1))
  done
  echo "$best"
}

pak_seconds=$(best_seconds "'$wine' '$build/bin/pak.exe' extract Setup.pak 'C:\\bench-out'")
setup_seconds=$(best_seconds "'$wine' setup.exe /S '/DIR=C:\\bench-out'")
driven_seconds=$(best_seconds "'$wine' '$build/bin/setup_driver.exe' drive '$work/package' --dir 'C:\\bench-out'")
mkdir -p "$work/one"
cp "$work/package/setup.exe" "$work/package/Setup.inf" "$work/one/"
printf 'x' >"$work/one.txt"
(cd "$work" && "$native_pak" create -o "$work/one/Setup.pak" --base 'C:\Bench' one.txt >/dev/null)
driver_seconds=$(best_seconds "'$wine' '$build/bin/setup_driver.exe' drive '$work/one' --dir 'C:\\bench-out'")
window_seconds=$(awk -v a="$driven_seconds" -v b="$driver_seconds" 'BEGIN { print a - b }')
printf 'input: %s (%s bytes), best of %s runs under Wine\n\n' "$tree" "$bytes" "$runs"
printf '| %-22s | %8s | %8s | %12s |\n' "command" "seconds" "MB/s" "vs pak.exe"
printf '|%s|%s|%s|%s|\n' "------------------------" "---------:" "---------:" "-------------:"
for row in "pak.exe extract:$pak_seconds" "setup.exe /S:$setup_seconds" "setup.exe, window:$window_seconds"; do
  seconds=${row#*:}
  printf '| %-22s | %8.2f | %8.1f | %11.2fx |\n' "${row%%:*}" "$seconds" \
    "$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { print b / 1e6 / s }')" \
    "$(awk -v p="$pak_seconds" -v s="$seconds" 'BEGIN { print p / s }')"
done
