#!/usr/bin/env bash
# The link of a 32-bit MinGW program whose unused functions --gc-sections
# may drop (RULE_LAUNCH_LINK of setup_unwind_gc in UnwindGc.cmake):
#   unwind_gc_link.sh LD WORK_DIR LINK_COMMAND...
#
# i686 MinGW code unwinds through DWARF tables in .eh_frame, and ld's
# default script for PE keeps every input .eh_frame section. Each entry
# there refers to its function, so every function that has one is kept
# too, used or not: --gc-sections drops data but no code. The functions
# that templates and inline code instantiate (and libstdc++'s string
# classes) have their entries in sections of their own, .eh_frame$NAME
# beside .text$NAME. So the program is linked twice:
#   1. with those sections left to the collector, which then drops them
#      all, and with them every function nothing calls; the map tells
#      which .text$NAME sections stayed;
#   2. with .eh_frame$NAME kept for exactly those, and nothing else changed.
# An entry that is dropped while its function stays would let an exception
# end the program where it passes through that function. The second link
# is therefore checked: it must keep no function the first one dropped
# (one that an added entry's handler data brought back), or it is done
# again with those added; after three rounds the link fails.
#
# A link without --gc-sections, or an ld whose script lacks that rule, is
# run as it is.
set -euo pipefail

ld=$1
work=$2
shift 2
link=("$@")

case " ${link[*]} " in
  *" -Wl,--gc-sections "*) ;;
  *) exec "${link[@]}" ;;
esac

mkdir -p "$work"
default="$work/default.ld"
"$ld" --verbose | sed -n '/^======/,/^======/p' | sed '1d;$d' >"$default"
rule='    KEEP(*(.eh_frame*))'
if [ "$(grep -cxF "$rule" "$default")" != 1 ]; then
  echo "unwind_gc_link.sh: $ld's default script has no line '$rule'; linked without dropping unused code" >&2
  exec "${link[@]}"
fi

output=""
previous=""
for arg in "${link[@]}"; do
  [ "$previous" = -o ] && output=$arg
  previous=$arg
done
[ -n "$output" ] || { echo "unwind_gc_link.sh: no -o in the link command" >&2; exit 1; }
fail() {
  rm -f "$output"
  echo "unwind_gc_link.sh: $*" >&2
  exit 1
}

# Writes a script to $1: the default one with the unwind entries of the
# functions named in file $2 (one name a line) kept and all others left to
# the collector.
write_script() {
  awk -v rule="$rule" -v names="$2" '
    $0 != rule { print; next }
    {
      print "    KEEP(*(.eh_frame))"
      while ((getline name < names) > 0) print "    KEEP(*(.eh_frame$" name "))"
      close(names)
      print "    *(.eh_frame$*)"
    }' "$default" >"$1"
}

# The NAMEs of the .text$NAME sections a map shows in the program, sorted.
kept_functions() {
  awk '
    /^Linker script and memory map/ { in_map = 1; next }
    !in_map || !/^ \.text\$/ { next }
    {
      name = substr($1, 7)
      if (NF >= 3) size = $3
      else { getline next_line; split(next_line, field, " "); size = field[2] }
      if (size != "0x0") print name
    }' "$1" | LC_ALL=C sort -u
}

: >"$work/keep.txt"
write_script "$work/probe.ld" "$work/keep.txt"
"${link[@]}" -Wl,-T,"$work/probe.ld" -Wl,-Map,"$work/probe.map" || fail "the first link failed"
kept_functions "$work/probe.map" >"$work/keep.txt"

for round in 1 2 3; do
  write_script "$work/final.ld" "$work/keep.txt"
  "${link[@]}" -Wl,-T,"$work/final.ld" -Wl,-Map,"$work/final.map" || fail "the link failed"
  kept_functions "$work/final.map" >"$work/final.txt"
  LC_ALL=C comm -13 "$work/keep.txt" "$work/final.txt" >"$work/added.txt"
  [ -s "$work/added.txt" ] || exit 0
  LC_ALL=C sort -u "$work/keep.txt" "$work/added.txt" -o "$work/keep.txt"
done
fail "functions kept without their unwind entries after $round rounds: $(head -n 3 "$work/added.txt" | tr '\n' ' ')"
