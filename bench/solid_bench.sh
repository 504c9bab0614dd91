#!/bin/sh
# Solid archives against plain ones and against another installer system's
# LZMA and zlib installers of the same tree: the download's size, the time
# to make it, and a silent install under Wine.
#
#   bench/solid_bench.sh [BUILD_DIR]    BUILD_DIR defaults to build/win64
#
# Makes, from BENCH_TREE (default Wine's own Windows DLLs and programs,
# /usr/lib/x86_64-linux-gnu/wine/x86_64-windows), with build/native/bin/pak
# on BENCH_THREADS threads (-j, default 2): a --solid archive (with its
# peak memory) and a --level max one, each bundled with BUILD_DIR's
# setup.exe (pak bundle --stub); with makensis, when it is installed (the
# Debian package nsis), the same tree as an installer with SetCompressor
# lzma, /SOLID lzma and zlib, for the amd64 stub. Prints each one's bytes
# and the seconds of making it once, then the median seconds of its silent
# install into a new directory under the same Wine (BENCH_RUNS, default 3;
# setup.exe /S /DIR=, the other's /S /D=). Then, with makensis, pairs run
# one after the other, so that a machine whose speed drifts moves both
# alike: BENCH_BUILD_PAIRS (default 3) builds of the --solid archive
# against the lzma installer, and BENCH_INSTALL_PAIRS (default 5) silent
# installs of the --solid bundle against the zlib installer; each pair's
# medians and the median of their ratios.
# Environment: BENCH_DIR (scratch, default /tmp/pak_solid_bench),
# WINEPREFIX (default build/wineprefix), DISPLAY (one is started when unset),
# BENCH_KEEP=1 to keep the archives, bundles and installers in BENCH_DIR/work.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
tree=${BENCH_TREE:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
scratch=${BENCH_DIR:-/tmp/pak_solid_bench}
threads=${BENCH_THREADS:-2}
runs=${BENCH_RUNS:-3}
build_pairs=${BENCH_BUILD_PAIRS:-3}
install_pairs=${BENCH_INSTALL_PAIRS:-5}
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

# seconds COMMAND: the wall time of the command, run by sh from $work.
seconds() {
  start=$(date +%s.%N)
  (cd "$work" && sh -c "$1") </dev/null >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}

# median: the median of the numbers on standard input.
median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

# median_seconds RUNS COMMAND: the median wall time of RUNS runs.
median_seconds() {
  i=0
  while [ "$i" -lt "$1" ]; do
    seconds "$2"
    echo
    i=$((i + 1))
  done | median
}

row() { printf '%-34s %14s %10s %s\n' "$1" "$2" "$3" "${4:-}"; }
bytes() { wc -c <"$1" | tr -d ' '; }

printf '[Setup]\r\nName=Bench\r\nCopyright=none\r\nDir=C:\\Bench\r\nFolders=1\r\n' >"$work/Setup.inf"
input_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "tree: $tree, $(find "$tree" -type f | wc -l) files, $input_bytes bytes"
row "what" "bytes" "seconds"
cat "$(find "$tree" -type f | head -n 1)" >/dev/null

make_solid="cd '$tree' && '$pak' create -o '$work/solid.pak' --solid -j $threads --base 'C:\\Bench' ."
for kind in solid max; do
  case $kind in solid) options="--solid -j $threads" ;; max) options="--level max -j $threads" ;; esac
  command="cd '$tree' && '$pak' create -o '$work/$kind.pak' $options --base 'C:\\Bench' ."
  memory=""
  if [ "$kind" = solid ] && [ -x /usr/bin/time ]; then
    command="/usr/bin/time -f %M -o '$work/memory' sh -c \"$make_solid\""
  fi
  made=$(seconds "$command")
  [ -f "$work/memory" ] && memory="peak $(awk '{ printf "%.0f", $1 / 1024 }' "$work/memory") MiB" && rm "$work/memory"
  row "pak create $options" "$(bytes "$work/$kind.pak")" "$made" "$memory"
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
    made=$(seconds "makensis -V1 '$work/$name.nsi'")
    row "makensis $compressor" "$(bytes "$work/$name.exe")" "$made"
    others="$others $name"
  done
fi

echo "silent installs under Wine (median of $runs, each into a new directory):"
/usr/lib/wine/wineserver -p 2>/dev/null || true  # one may run already
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
winwork=Z:$(echo "$work" | sed 's|/|\\|g')
# install NAME: the command of one silent install of $work/NAME.exe, each
# run into a new directory, numbered by the file count.
install() {
  case $1 in nsis-*) dir_option=/D= ;; *) dir_option=/DIR= ;; esac
  printf '%s\n' "n=\$(cat count 2>/dev/null || echo 0); echo \$((n + 1)) >count
    exec '$wine' '$work/$1.exe' /S '$dir_option$winwork\\installs\\'\$n"
}
# check NAME: the last install holds every file of the tree, as it is there.
check() {
  last=$(($(cat "$work/count") - 1))
  diff -r "$tree" "$work/installs/$last" >/dev/null || echo "the install of $1 differs from the tree" >&2
  rm -rf "$work/installs"/*
}
for name in solid max $others; do
  cat "$work/$name.exe" >/dev/null
  row "  $name" "" "$(median_seconds "$runs" "$(install "$name")")"
  check "$name"
done

# pairs N NAME_A COMMAND_A NAME_B COMMAND_B [CHECK]: N runs of A then B;
# each one's median and the median of the ratios A/B, pair by pair. With
# CHECK, after each install check NAME.
pairs() {
  n=$1 i=0
  : >"$work/pairs"
  while [ "$i" -lt "$n" ]; do
    a=$(seconds "$3")
    [ -z "${6:-}" ] || check "$2"
    b=$(seconds "$5")
    [ -z "${6:-}" ] || check "$4"
    echo "$a $b" >>"$work/pairs"
    i=$((i + 1))
  done
  row "  $2" "" "$(awk '{ print $1 }' "$work/pairs" | median)" "$(awk '{ printf "%s ", $1 }' "$work/pairs")"
  row "  $4" "" "$(awk '{ print $2 }' "$work/pairs" | median)" "$(awk '{ printf "%s ", $2 }' "$work/pairs")"
  row "  A / B" "" "$(awk '{ printf "%.3f\n", $1 / $2 }' "$work/pairs" | median)"
}
if [ -n "$others" ]; then
  echo "paired, A then B, $build_pairs times: making the --solid archive (A) and the lzma installer (B):"
  pairs "$build_pairs" "pak create --solid -j $threads" "$make_solid" "makensis lzma" "makensis -V1 '$work/nsis-lzma.nsi'"
  echo "paired, A then B, $install_pairs times: installing the --solid bundle (A) and the zlib installer (B):"
  pairs "$install_pairs" solid "$(install solid)" nsis-zlib "$(install nsis-zlib)" check
fi
