#!/bin/sh
# Names in other languages, end to end under Wine, whose system code page
# follows the locale it is started in: pak.exe under Wine and pak natively
# make the same bytes from one tree of such names; setup.exe /S installs a
# 1252 archive on a 1252 system, a 932 archive whose names hold 0x5C trail
# bytes on a 932 system, and a 1253 archive named by CodePage=1253 on a
# 1252 system. The names seen from Linux are the expected UTF-8 names, and
# the files' data and times are the tree's.
#   code_pages_wine_test.sh WINE SETUP_EXE PAK_EXE NATIVE_PAK
# Runs in the WINEPREFIX and on the DISPLAY it is given; needs the locales
# en_US.UTF-8 and ja_JP.UTF-8 (./run makes them).
set -u
wine=$1
setup=$2
pak_exe=$3
pak=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/code_pages.XXXXXX")
drive_c=${WINEPREFIX:?}/drive_c
targets="$drive_c/cp-test-$$"
trap 'rm -rf "$work" "$targets"' EXIT
. "$(dirname "$0")/cli_support.sh"

for locale in en_US.utf8 ja_JP.utf8; do
  locale -a | grep -qx "$locale" || { echo "FAIL: the locale $locale is missing (./run makes it)" >&2; exit 1; }
done

# in_locale LOCALE COMMAND...: a Windows program under Wine in that locale.
in_locale() {
  locale=$1
  shift
  LANG=$locale LC_ALL=$locale setarch x86_64 -R "$wine" "$@" </dev/null >"$work/wine.txt" 2>&1
}

# tree NAME FILE...: a tree of small files, each with its own data and a
# time a DOS stamp can hold.
tree() {
  dir="$work/$1"
  shift
  mkdir -p "$dir"
  for file in "$@"; do
    printf '%s\r\n' "data of $file" >"$dir/$file"
    touch -d '2021-03-04 05:06:08' "$dir/$file"
  done
}

# installs CASE LOCALE CODEPAGE_LINE FILE...: the archive $work/CASE.pak
# beside setup.exe with Setup.inf (and CODEPAGE_LINE in it) installed with
# /S in LOCALE; each FILE of the tree arrives under its own name, with its
# data and time, and nothing else.
installs() {
  case=$1 locale=$2 codepage_line=$3
  shift 3
  dist="$work/$case-dist"
  mkdir -p "$dist" "$targets"
  cp "$setup" "$dist/setup.exe"
  cp "$work/$case.pak" "$dist/Setup.pak"
  printf '[Setup]\r\nName=%s\r\n' "$case" >"$dist/Setup.inf"
  [ -z "$codepage_line" ] || printf '%s\r\n' "$codepage_line" >>"$dist/Setup.inf"
  in_locale "$locale" "$dist/setup.exe" /S "/DIR=C:\\cp-test-$$\\$case" "/LOG=Z:$work/$case.log"
  status=$?
  [ "$status" -eq 0 ] || { fail "setup.exe /S of $case in $locale exited $status:"; cat "$work/$case.log" >&2; return; }
  target="$targets/$case"
  for file in "$@"; do
    [ -f "$target/$file" ] || { fail "$case: no $file; the target holds: $(ls "$target")"; continue; }
    cmp -s "$work/$case/$file" "$target/$file" || fail "$case: $file holds other data"
    [ "$(stat -c %Y "$target/$file")" = "$(stat -c %Y "$work/$case/$file")" ] || fail "$case: $file has another time"
  done
  [ "$(ls "$target" | wc -l)" -eq $# ] || fail "$case: the target holds more: $(ls "$target")"
  grep -q "file: C:.*$1" "$work/$case.log" || fail "$case: the log does not name $1 in UTF-8"
}

# 1252 on a 1252 system; pak.exe and pak make the same archive.
tree western 'Übersicht.txt' 'café.dll' 'Read me – notes.txt'
(cd "$work/western" && "$pak" create -o "$work/western.pak" --base 'C:\App' -j 1 . >/dev/null) ||
  fail "pak create of the 1252 names"
(cd "$work/western" && in_locale en_US.utf8 "$pak_exe" create -o "Z:$work/western-exe.pak" --base 'C:\App' -j 1 .) ||
  fail "pak.exe create of the 1252 names: $(cat "$work/wine.txt")"
cmp -s "$work/western.pak" "$work/western-exe.pak" || fail "pak.exe and pak made different archives of the 1252 names"
installs western en_US.utf8 '' 'Übersicht.txt' 'café.dll' 'Read me – notes.txt'

# 932 on a 932 system: 表 is 0x95 0x5C and ソ 0x83 0x5C, the second byte a
# backslash to any rule that reads bytes.
tree japanese '表示.txt' 'ソフト.txt'
(cd "$work/japanese" && "$pak" create --codepage 932 -o "$work/japanese.pak" --base 'C:\App' -j 1 . >/dev/null) ||
  fail "pak create of the 932 names"
(cd "$work/japanese" &&
  in_locale ja_JP.utf8 "$pak_exe" create --codepage 932 -o "Z:$work/japanese-exe.pak" --base 'C:\App' -j 1 .) ||
  fail "pak.exe create of the 932 names: $(cat "$work/wine.txt")"
cmp -s "$work/japanese.pak" "$work/japanese-exe.pak" || fail "pak.exe and pak made different archives of the 932 names"
od -An -tx1 "$work/japanese.pak" | tr -d '\n' | grep -q '95 5c' || fail "the 932 archive holds no 0x95 0x5C"
installs japanese ja_JP.utf8 '' '表示.txt' 'ソフト.txt'

# 1253, named in Setup.inf, on a 1252 system.
tree greek 'Ωμέγα.txt'
(cd "$work/greek" && "$pak" create --codepage 1253 -o "$work/greek.pak" --base 'C:\App' -j 1 . >/dev/null) ||
  fail "pak create of the 1253 names"
installs greek en_US.utf8 'CodePage=1253' 'Ωμέγα.txt'

finish "code pages under Wine"
