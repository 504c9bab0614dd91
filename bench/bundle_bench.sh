#!/bin/sh
# Bundles (pak bundle: setup.exe, Setup.inf and the archive in one file,
# its payload's SHA-256 checked before anything is installed), three ways:
#
#   1. setup.exe /S from a bundle against the same archive as Setup.pak,
#      with Setup.inf, beside a plain setup.exe, under the same Wine;
#   2. what the SHA-256 costs: `pak test` of the bundle against `pak test`
#      of its archive (natively, and pak.exe under Wine when it is built),
#      with `sha256sum` of the bundle as a yardstick;
#   3. a single-file installer made with Debian's nsis (makensis, zlib and
#      lzma) from the same tree, against `pak create` (fastest and max,
#      -j 2) followed by `pak bundle`: build time, size, and the silent
#      install under the same Wine (/S /D=C:\... for it, /S /DIR=C:\... for
#      ours).
#
#   bench/bundle_bench.sh [BUILD_DIR]    BUILD_DIR defaults to build/win64
#
# Runs are paired (one command, then the other, in turn; the first pair
# warms up and does not count) and the medians are printed, with the median
# of the ratios pair by pair; a build of the third comparison prints its
# best time over BENCH_BUILD_RUNS. Every install goes into an empty
# C:\bench-out; removing the previous one, a `sync` and reading the package
# into the page cache happen before each run, outside the timing.
#
# BUILD_DIR/bin must hold setup.exe (pak.exe too for the hash under Wine),
# and build/native/bin/pak must exist (it packs, bundles and tests).
# Environment: BENCH_DIR (scratch, default /tmp/pak_bench), BENCH_TREE (the
# directory to pack; default the program tree restore_bench.sh copies, else
# the generated 200 MB mix), BENCH_RUNS (pairs, default 5), BENCH_BUILD_RUNS
# (runs of each build against makensis, default 1: it takes minutes on a
# large tree), BENCH_PEER=0 to leave out the comparison with makensis,
# BENCH_SOLID=1 to add makensis with /SOLID lzma, WINEPREFIX (default
# build/wineprefix). That comparison needs makensis (apt-get install -y
# nsis); it is left out, with a note, when that is missing. Runs on a
# virtual display of its own. MB = 10^6 bytes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
scratch=${BENCH_DIR:-/tmp/pak_bench}
runs=${BENCH_RUNS:-5}
build_runs=${BENCH_BUILD_RUNS:-1}
peer=${BENCH_PEER:-1}
solid=${BENCH_SOLID:-0}
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
pak=$root/build/native/bin/pak
for file in "$build/bin/setup.exe" "$pak"; do
  [ -f "$file" ] || { echo "no $file; build the native and win64 presets first" >&2; exit 1; }
done
command -v sha256sum >/dev/null || { echo "sha256sum is needed" >&2; exit 1; }
if [ "$peer" != 0 ] && ! command -v makensis >/dev/null; then
  echo "makensis not found: the comparison with nsis is left out (apt-get install -y nsis)" >&2
  peer=0
fi

tree=${BENCH_TREE:-}
if [ -z "$tree" ]; then
  if [ -f "$scratch/program-tree.done" ]; then tree=$scratch/program-tree; else tree=$scratch/input-200; fi
fi
[ -d "$tree" ] || { echo "no input $tree; run bench/restore_bench.sh first or set BENCH_TREE" >&2; exit 1; }
tree=$(cd "$tree" && pwd -P)

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
work=$scratch/bundle
trap 'kill $xvfb 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
fi
# One persistent server for all the runs (it may be running already).
/usr/lib/wine/wineserver -p 2>/dev/null || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
out_unix=$WINEPREFIX/drive_c/bench-out

rm -rf "$work"
mkdir -p "$work/plain" "$work/fastest"
find "$tree" -type f -exec cat {} + >/dev/null
bytes=$(find "$tree" -type f -exec cat {} + | wc -c)
files=$(find "$tree" -type f | wc -l)
cp "$build/bin/setup.exe" "$work/plain/"
# Folders=1: a real tree has files of one name in several folders, which
# pak bundle refuses to put into one directory.
printf '[Setup]\r\nName=Bench\r\nCopyright=none\r\nDir=C:\\Bench\r\nFolders=1\r\n' >"$work/Setup.inf"
cp "$work/Setup.inf" "$work/plain/"

# pack LEVEL ARCHIVE BUNDLE: the tree at that level (two threads), then
# bundled with setup.exe.
pack() {
  (cd "$tree" && "$pak" create -o "$2" --level "$1" -j 2 --base 'C:\Bench' . >/dev/null 2>"$work/pack.err") ||
    { cat "$work/pack.err" >&2; exit 1; }
  "$pak" bundle -o "$3" --inf "$work/Setup.inf" --stub "$build/bin/setup.exe" "$2" >/dev/null
}
pack fastest "$work/plain/Setup.pak" "$work/fastest/fastest.exe"

# seconds COMMAND...: the wall time of one run of the command.
seconds() {
  start=$(date +%s.%N)
  "$@" </dev/null >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# install_seconds DIR PROGRAM ARG...: one silent install under Wine,
# started in DIR, into an empty C:\bench-out, with DIR's files (the
# installer alone, or setup.exe, Setup.inf and Setup.pak) in the page
# cache; prints its wall time.
install_seconds() {
  dir=$1
  shift
  rm -rf "$out_unix"
  sync
  cat "$dir"/* >/dev/null
  (cd "$dir" && seconds "$wine" "$@")
}

# pairs A B: runs the shell functions A and B in turn, each printing its
# time; sets a_s and b_s to their medians and ratio to the median of the
# ratios B/A pair by pair (above 1: A is the faster).
pairs() {
  : >"$work/a"
  : >"$work/b"
  : >"$work/ratio"
  run=0
  while [ "$run" -le "$runs" ]; do
    ta=$($1)
    tb=$($2)
    if [ "$run" -gt 0 ]; then
      echo "$ta" >>"$work/a"
      echo "$tb" >>"$work/b"
      awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f\n", b / a }' >>"$work/ratio"
    fi
    run=$((run + 1))
  done
  a_s=$(median <"$work/a")
  b_s=$(median <"$work/b")
  ratio=$(median <"$work/ratio")
}

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
rate() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1e6 / s }'; }

printf 'input: %s, %s files, %s MB; medians of %s pairs under Wine, %s cores\n\n' "$tree" "$files" \
  "$(mb "$bytes")" "$runs" "$(nproc)"

# 1. The same archive, bundled and beside the program.
run_plain() { install_seconds "$work/plain" setup.exe /S '/DIR=C:\bench-out'; }
run_fastest() { install_seconds "$work/fastest" fastest.exe /S '/DIR=C:\bench-out'; }
pairs run_fastest run_plain
printf '| %-30s | %8s | %8s | %10s |\n' "setup.exe /S (--level fastest)" "seconds" "MB/s" "vs plain"
printf '|%s|%s|%s|%s|\n' "--------------------------------" "---------:" "---------:" "-----------:"
printf '| %-30s | %8.2f | %8s | %9.2fx |\n' "Setup.pak beside setup.exe" "$b_s" "$(rate "$bytes" "$b_s")" 1
printf '| %-30s | %8.2f | %8s | %9.2fx |\n' "bundle, SHA-256 checked" "$a_s" "$(rate "$bytes" "$a_s")" "$ratio"
echo

# 2. The hash: pak test of the bundle against pak test of its archive.
bundle=$work/fastest/fastest.exe
bundle_bytes=$(wc -c <"$bundle")
payload=$((bundle_bytes - $(wc -c <"$build/bin/setup.exe") - 80))
test_bundle() { cat "$bundle" >/dev/null; seconds "$pak" test "$bundle"; }
test_archive() { cat "$work/plain/Setup.pak" >/dev/null; seconds "$pak" test "$work/plain/Setup.pak"; }
sum_bundle() { cat "$bundle" >/dev/null; seconds sha256sum "$bundle"; }
# hash_rate: MB/s of the payload over the difference of the last pairing's
# medians (a_s with the hash, b_s without); "-" when it is not positive.
hash_rate() {
  awk -v p="$payload" -v a="$a_s" -v b="$b_s" 'BEGIN { if (a > b) printf "%.1f", p / 1e6 / (a - b); else printf "-" }'
}
printf '| %-34s | %8s | %14s |\n' "SHA-256 of a $(mb "$payload") MB payload" "seconds" "hash MB/s"
printf '|%s|%s|%s|\n' "------------------------------------" "---------:" "---------------:"
pairs test_bundle test_archive
printf '| %-34s | %8.2f | %14s |\n' "pak test archive" "$b_s" ""
printf '| %-34s | %8.2f | %14s |\n' "pak test bundle" "$a_s" \
  "$(hash_rate)"
pairs sum_bundle test_bundle
printf '| %-34s | %8.2f | %14s |\n' "sha256sum bundle" "$a_s" "$(rate "$bundle_bytes" "$a_s")"
if [ -f "$build/bin/pak.exe" ]; then
  wine_test_bundle() { cat "$bundle" >/dev/null; seconds "$wine" "$build/bin/pak.exe" test "$bundle"; }
  wine_test_archive() {
    cat "$work/plain/Setup.pak" >/dev/null
    seconds "$wine" "$build/bin/pak.exe" test "$work/plain/Setup.pak"
  }
  pairs wine_test_bundle wine_test_archive
  printf '| %-34s | %8.2f | %14s |\n' "pak.exe test archive (Wine)" "$b_s" ""
  printf '| %-34s | %8.2f | %14s |\n' "pak.exe test bundle (Wine)" "$a_s" \
    "$(hash_rate)"
fi
echo

[ "$peer" = 0 ] && exit 0

# 3. The same tree as one file made by makensis, against pak create + pak
# bundle. The amd64 stubs when the package has them, else the x86 ones
# (which run under the same Wine, as 32-bit programs).
nsisdir=$(makensis -HDRINFO 2>/dev/null | tr ',' '\n' | sed -n 's/^NSISDIR=//p')
target=amd64-unicode
[ -f "${nsisdir:-/usr/share/nsis}/Stubs/zlib-amd64-unicode" ] || target=x86-unicode
# nsi NAME COMPRESSOR...: writes the script NAME.nsi.
nsi() {
  name=$1
  shift
  mkdir -p "$work/$name"
  {
    echo "Target $target"
    echo 'Name "Bench"'
    echo "OutFile \"$work/$name/$name.exe\""
    echo "SetCompressor $*"
    echo 'InstallDir "C:\Bench"'
    echo 'RequestExecutionLevel user'
    echo 'Section'
    echo '  SetOutPath "$INSTDIR"'
    echo "  File /r \"$tree/*\""
    echo 'SectionEnd'
  } >"$work/$name.nsi"
}
nsi zlib zlib
nsi lzma lzma
builds="makensis:zlib makensis:lzma"
if [ "$solid" != 0 ]; then
  nsi lzma-solid /SOLID lzma
  builds="$builds makensis:lzma-solid"
fi
builds="$builds pak:fastest pak:max"

# build_seconds makensis:NAME | pak:LEVEL: the best wall time over the
# build runs, each writing NAME/NAME.exe (LEVEL/LEVEL.exe) anew, with the
# tree in the page cache.
build_seconds() {
  best=""
  run=0
  while [ "$run" -lt "$build_runs" ]; do
    find "$tree" -type f -exec cat {} + >/dev/null
    case $1 in
      makensis:*) rm -f "$work/${1#*:}/${1#*:}.exe"; t=$(seconds makensis -V1 "$work/${1#*:}.nsi") ;;
      pak:*)
        rm -f "$work/${1#*:}/${1#*:}.exe"
        mkdir -p "$work/${1#*:}"
        t=$(seconds pack "${1#*:}" "$work/${1#*:}.pak" "$work/${1#*:}/${1#*:}.exe")
        ;;
    esac
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
    run=$((run + 1))
  done
  echo "$best"
}

printf 'makensis stubs: %s; builds: best of %s\n\n' "$target" "$build_runs"
printf '| %-28s | %9s | %12s | %8s | %17s |\n' "single-file installer" "build s" "bytes" "size %" \
  "install s (vs zlib)"
printf '|%s|%s|%s|%s|%s|\n' "------------------------------" "----------:" "-------------:" "---------:" \
  "--------------------:"
: >"$work/zlib-all"
run_zlib() { install_seconds "$work/zlib" zlib.exe /S '/D=C:\bench-out'; }
for item in $builds; do
  built=$(build_seconds "$item")
  name=${item#*:}
  file=$work/$name/$name.exe
  case $item in
    makensis:*) label="makensis, $name" ;;
    pak:*) label="pak create $name + bundle" ;;
  esac
  size=$(wc -c <"$file")
  installed=-
  if [ "$item" != makensis:zlib ]; then
    case $item in
      makensis:*) run_this() { install_seconds "$work/$name" "$name.exe" /S '/D=C:\bench-out'; } ;;
      pak:*) run_this() { install_seconds "$work/$name" "$name.exe" /S '/DIR=C:\bench-out'; } ;;
    esac
    pairs run_this run_zlib
    cat "$work/b" >>"$work/zlib-all"
    installed=$(printf '%.2f (%.2fx)' "$a_s" "$ratio")
  fi
  printf '| %-28s | %9.1f | %12s | %7.1f%% | %20s |\n' "$label" "$built" "$size" \
    "$(awk -v s="$size" -v b="$bytes" 'BEGIN { print 100 * s / b }')" "$installed"
done
printf '\nmakensis, zlib: installed in %.2f s, the median of all its runs above.\n' "$(median <"$work/zlib-all")"
echo "(N.NNx): the zlib installer's time over that installer's, pair by pair; above 1 is faster."
