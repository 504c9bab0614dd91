#!/bin/sh
# The decompressor that setup.exe carries (libzstd-decoder.a, see ./run),
# built natively with the same flags, with -Os and -O2, with and without
# HUF_FORCE_DECOMPRESS_X1 (one Huffman decoder) and
# ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT (one sequence decoder); each decodes
# one zstd frame of the tree, as the reader of solid archives does (64 KiB
# in, 1 MiB out at a time), against xz's LZMA2 decoder on the same bytes.
#
#   bench/zstd_decoder_bench.sh
#
# Needs build/deps/src/libzstd-* (./run build puts it there), zstd and xz.
# Environment: BENCH_TREE (default Wine's x86-64 DLLs and programs), every
# fourth of its files in sorted order as one tar (the part of the tree
# that bench/README.md's codec table is about); BENCH_RUNS (default 5) runs
# of each, the median printed; BENCH_DIR (scratch, default
# /tmp/pak_zstd_decoder_bench).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tree=${BENCH_TREE:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
runs=${BENCH_RUNS:-5}
work=${BENCH_DIR:-/tmp/pak_zstd_decoder_bench}
source=$(find "$root/build/deps/src" -maxdepth 1 -mindepth 1 -type d -name 'libzstd-*' | head -n1)
[ -n "$source" ] || { echo "no libzstd source in build/deps/src: run ./run build" >&2; exit 1; }
mkdir -p "$work"

if [ ! -f "$work/part.tar" ]; then
  (cd "$tree" && find . -type f | LC_ALL=C sort | awk 'NR % 4 == 1' |
    tar -cf "$work/part.tar" --owner=0 --group=0 --mtime=@0 -T -)
fi
[ -f "$work/part.tar.zst" ] || zstd -q -19 --long=26 -T2 -o "$work/part.tar.zst" "$work/part.tar"
[ -f "$work/part.tar.xz" ] || xz -k -T1 -9e -c "$work/part.tar" >"$work/part.tar.xz"
echo "$(wc -c <"$work/part.tar") bytes; zstd -19 --long=26: $(wc -c <"$work/part.tar.zst"), xz -9e: $(wc -c <"$work/part.tar.xz")"

cat >"$work/decode.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <zstd.h>
int main(int argc, char** argv) {
  FILE* in = fopen(argv[1], "rb");
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  static unsigned char input[1 << 16], output[1 << 20];
  unsigned long long total = 0;
  size_t n, code = 1;
  if (!in || !dctx) return 1;
  ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 26);
  while ((n = fread(input, 1, sizeof input, in)) > 0) {
    ZSTD_inBuffer from = {input, n, 0};
    while (from.pos < from.size) {
      ZSTD_outBuffer to = {output, sizeof output, 0};
      code = ZSTD_decompressStream(dctx, &to, &from);
      if (ZSTD_isError(code)) { fprintf(stderr, "%s\n", ZSTD_getErrorName(code)); return 1; }
      total += to.pos;
    }
  }
  printf("%llu\n", total);
  return code == 0 ? 0 : 1;
}
EOF

# median COMMAND...: the median wall time of RUNS runs.
median() {
  times=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times="$times $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
    i=$((i + 1))
  done
  echo $times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

cat "$work/part.tar.xz" "$work/part.tar.zst" >/dev/null
lzma=$(median xz -dc -T1 "$work/part.tar.xz")
printf '%-76s %8s %8s\n' "decoder" "seconds" "x LZMA2"
printf '%-76s %8s %8s\n' "xz -dc -T1 (LZMA2)" "$lzma" "1.0"
base="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables -DDYNAMIC_BMI2=0
  -DZSTD_LEGACY_SUPPORT=0 -DZSTD_DISABLE_ASM -DXXH_NAMESPACE=ZSTD_"
# Each variant: the options of every file, then the files (if any) given
# -O2 on top; the fifth is the one ./run builds.
x1=-DHUF_FORCE_DECOMPRESS_X1
short=-DZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT
variant=0
for build in "-Os|" "-Os $x1|" "-Os $short|" "-Os $x1 $short|" "-Os $x1 $short|xxhash" "-O2|" "-O2 $x1 $short|"; do
  variant=$((variant + 1))
  flags=${build%|*} fast=${build#*|}
  objects="$work/$variant"
  rm -rf "$objects"
  mkdir -p "$objects"
  for file in "$source"/lib/common/*.c "$source"/lib/decompress/*.c; do
    case "$file" in */pool.c | */threading.c) continue ;; esac
    name=$(basename "$file" .c)
    extra=""
    case " $fast " in *" $name "*) extra=-O2 ;; esac
    # shellcheck disable=SC2086
    gcc $base $flags $extra -c "$file" -o "$objects/$name.o"
  done
  gcc -O2 -I"$source/lib" -o "$work/decode-$variant" "$work/decode.c" "$objects"/*.o
  [ "$("$work/decode-$variant" "$work/part.tar.zst")" = "$(wc -c <"$work/part.tar")" ] ||
    { echo "decode-$variant decodes wrongly" >&2; exit 1; }
  seconds=$(median "$work/decode-$variant" "$work/part.tar.zst")
  printf '%-76s %8s %8s\n' "zstd $flags${fast:+, -O2 for $fast.c}" "$seconds" "$(awk -v a="$lzma" -v b="$seconds" 'BEGIN { printf "%.1f", a / b }')"
done
