#!/bin/sh
# Solid archives against plain ones and against another installer system's
# LZMA and zlib installers of the same tree: the download's size, the time
# to make it, and a silent install under Wine.
#
#   bench/solid_bench.sh [BUILD_DIR]    BUILD_DIR defaults to build/win64
#
# Makes, from BENCH_TREE (default Wine's own Windows DLLs and programs,
# /usr/lib/x86_64-linux-gnu/wine/x86_64-windows), with build/native/bin/pak:
# a --solid archive and a --level max one, each bundled with BUILD_DIR's
# setup.exe (pak bundle --stub); with makensis, when it is installed (the
# Debian package nsis), the same tree as an installer with SetCompressor
# lzma, /SOLID lzma and zlib, for the amd64 stub. Prints each one's bytes
# and the median seconds of making it (BENCH_MAKE_RUNS, default 1), then the
# median seconds of its silent install into a new directory under the same
# Wine (BENCH_RUNS, default 3; setup.exe /S /DIR=, the other's /S /D=).
# Environment: BENCH_DIR (scratch, default /tmp/pak_solid_bench),
# WINEPREFIX (default build/wineprefix), DISPLAY (one is started when unset),
# BENCH_KEEP=1 to keep the archives, bundles and installers in BENCH_DIR/work.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
tree=${BENCH_TREE:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
scratch=${BENCH_DIR:-/tmp/pak_solid_bench}
make_runs=${BENCH_MAKE_RUNS:-1}
runs=${BENCH_RUNS:-3}
pak=$root/build/native/bin/pak
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
for file in "$build/bin/setup.exe" "$pak"; do
  [ -f "$file" ] || { echo "no $file; build the native and win64 presets first" >&2; exit 1; }
done
[ -d "$tree" ] || { echo "no tree $tree; set BENCH_TREE" >&2; exit 1; }

mkdir -p "$scratch"
work=$scratch/work
rm -rf "$work"
mkdir -p "$work/installs"
xvfb=""
if [ -z "${DISPLAY:-}" ]; then
  display=90
  while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$display"
  sleep 1
fi
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT

# median_seconds RUNS COMMAND: the median wall time of the command, run RUNS
# times by sh from $work.
median_seconds() {
  n=$1 times=""
  i=0
  while [ "$i" -lt "$n" ]; do
    start=$(date +%s.%N)
    (cd "$work" && sh -c "$2") </dev/null >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    end=$(date +%s.%N)
    times="$times $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')"
    i=$((i + 1))
  done
  echo $times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

row() { printf '%-28s %14s %10s\n' "$1" "$2" "$3"; }
bytes() { wc -c <"$1" | tr -d ' '; }

printf '[Setup]\r\nName=Bench\r\nCopyright=none\r\nDir=C:\\Bench\r\nFolders=1\r\n' >"$work/Setup.inf"
input_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "tree: $tree, $(find "$tree" -type f | wc -l) files, $input_bytes bytes"
row "what" "bytes" "seconds"
cat "$(find "$tree" -type f | head -n 1)" >/dev/null

for kind in solid max; do
  case $kind in solid) options=--solid ;; max) options="--level max" ;; esac
  seconds=$(median_seconds "$make_runs" "cd '$tree' && '$pak' create -o '$work/$kind.pak' $options --base 'C:\\Bench' .")
  row "pak create $options" "$(bytes "$work/$kind.pak")" "$seconds"
  "$pak" bundle -o "$work/$kind.exe" --inf "$work/Setup.inf" --stub "$build/bin/setup.exe" "$work/$kind.pak" >/dev/null
  row "  bundled with setup.exe" "$(bytes "$work/$kind.exe")" ""
done

others=""
if command -v makensis >/dev/null 2>&1; then
  for compressor in lzma "/SOLID lzma" zlib; do
    name=nsis-$(echo "$compressor" | tr -d '/ ' | tr 'A-Z' 'a-z')
    cat >"$work/$name.nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompressor $compressor
Name "Bench"
OutFile "$work/$name.exe"
InstallDir "C:\\Bench"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath \$INSTDIR
  File /r "$tree/*"
SectionEnd
EOF
    seconds=$(median_seconds "$make_runs" "makensis -V1 '$work/$name.nsi'")
    row "makensis $compressor" "$(bytes "$work/$name.exe")" "$seconds"
    others="$others $name"
  done
fi

echo "silent installs under Wine (median of $runs, each into a new directory):"
/usr/lib/wine/wineserver -p 2>/dev/null || true  # one may run already
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
winwork=Z:$(echo "$work" | sed 's|/|\\|g')
for name in solid max $others; do
  case $name in nsis-*) dir_option=/D= ;; *) dir_option=/DIR= ;; esac
  cat "$work/$name.exe" >/dev/null
  # Each run into a new directory, numbered by the file count.
  seconds=$(median_seconds "$runs" "n=\$(cat count 2>/dev/null || echo 0); echo \$((n + 1)) >count
    exec '$wine' '$work/$name.exe' /S '$dir_option$winwork\\installs\\'\$n")
  row "  $name" "" "$seconds"
  # The last install holds every file of the tree, as it is there.
  last=$(($(cat "$work/count") - 1))
  diff -r "$tree" "$work/installs/$last" >/dev/null || echo "the install of $name differs from the tree" >&2
  rm -rf "$work/installs"/*
done
