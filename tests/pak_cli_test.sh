#!/bin/sh
# pak's command line as users meet it: help, the version, usage errors, create and list,
# volumes, and refused inputs that must leave no archive behind.
#   pak_cli_test.sh PATH_TO_PAK VERSION
set -u
pak=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pak_cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_support.sh"

expect_status 0 "$pak" --help
expect_status 0 "$pak" --version
[ "$(cat "$work/out.txt")" = "pak $version" ] || fail "pak --version printed '$(cat "$work/out.txt")', not 'pak $version'"
expect_status 0 "$pak" create --help
expect_line "$work/out.txt" '--volume-size'
expect_status 0 "$pak" list --help
expect_status 2 "$pak"
expect_status 2 "$pak" frobnicate
expect_status 2 "$pak" create --frobnicate -o "$work/x.pak" "$work"
expect_status 2 "$pak" create --level quick -o "$work/x.pak" "$work"
expect_status 2 "$pak" create "$work"
expect_status 2 "$pak" list

# A usage error points at the help of the command it was made in; an
# unknown command at pak's own. Each case: the help named, then the command.
while IFS='|' read -r help args; do
  # shellcheck disable=SC2086  # the arguments are split on purpose
  expect_status 2 "$pak" $args
  expect_line "$work/err.txt" "^Try '$help'\\.\$"
  [ "$(grep -c '^Try ' "$work/err.txt")" -eq 1 ] || fail "'pak $args' does not point at one help: $(cat "$work/err.txt")"
done <<EOF
pak create --help|create --frobnicate -o $work/x.pak $work
pak create --help|create $work
pak list --help|list
pak list --help|list a.pak b.pak
pak test --help|test --codepage 65001 a.pak
pak extract --help|extract --mode x a.pak out
pak bundle --help|bundle -o x.exe a.pak
pak check --help|check
pak --help|frobnicate
EOF

# Every command's help names its exit statuses.
for command in create list test extract bundle check; do
  expect_status 0 "$pak" "$command" --help
  expect_line "$work/out.txt" '^Exit status: 0 '
  tr '\n' ' ' <"$work/out.txt" | grep -q ', 2 usage error' || fail "pak $command --help names no status 2"
done

# An option given twice is refused by name, whichever spellings were used,
# and nothing is written: one of the two would be dropped in silence.
# Each case: the option as the message names it, then the command.
while IFS='|' read -r named args; do
  # shellcheck disable=SC2086  # the arguments are split on purpose
  expect_status 2 "$pak" $args
  expect_line "$work/err.txt" "option $named is given more than once"
done <<EOF
--output \\(-o\\)|create -o $work/a.pak -o $work/b.pak $work
--output \\(-o\\)|create -o $work/a.pak --output $work/b.pak $work
--output \\(-o\\)|create --output=$work/a.pak -o$work/b.pak $work
--codepage|create --codepage 932 -o $work/a.pak --codepage=1252 $work
--no-file-list|create --no-file-list --no-file-list -o $work/a.pak $work
--codepage|list --codepage 932 --codepage 1252 $work/a.pak
--yes \\(-y\\)|extract -y --yes $work/a.pak $work/out
--inf|bundle -o $work/b.exe --inf $work/a.inf --inf $work/b.inf $work/a.pak
EOF
[ ! -e "$work/a.pak" ] && [ ! -e "$work/b.pak" ] || fail "an archive was written for an option given twice"

cd "$work" || exit 1
mkdir -p app/sub
printf 'hello\n' >app/readme.txt
: >app/empty.txt
seq 1 20000 >app/sub/data.txt  # 108894 bytes

# One volume: every file listed with its size, the file list first.
expect_status 0 "$pak" create -o one.pak --title 'My App' --base 'C:\App' app
expect_status 0 "$pak" list one.pak
expect_line out.txt '^ +[0-9]+  [-0-9: ]+  1 +  FILE:LIST$'
expect_line out.txt '^ +0  [-0-9: ]+  1 +  C:\\App\\app\\empty\.txt$'
expect_line out.txt '^ +6  [-0-9: ]+  1 +  C:\\App\\app\\readme\.txt$'
expect_line out.txt '^ +108894  [-0-9: ]+  1 +  C:\\App\\app\\sub\\data\.txt$'
expect_line out.txt '^ +108900  3 files in 1 volume$'

# Solid: one volume, listed, tested and extracted as the plain archive of
# the same files is; smaller than it where files repeat each other (on one
# column of numbers alone deflate at its best beats zstd); the same inputs
# give the same bytes. It takes no --volume-size and no --level, and writes
# nothing then.
expect_status 0 "$pak" create -o solid.pak --solid --stamp 2024-05-01T12:00:00 --base 'C:\App' app
expect_line out.txt '^solid\.pak: 3 files, 108900 bytes, 1 solid volume$'
expect_status 0 "$pak" create -o plain.pak --level max --stamp 2024-05-01T12:00:00 --base 'C:\App' app
mkdir -p twice
cp app/sub/data.txt twice/a.txt
cp app/sub/data.txt twice/b.txt
expect_status 0 "$pak" create -o twice-solid.pak --solid twice
expect_status 0 "$pak" create -o twice-plain.pak --level max twice
[ "$(wc -c <twice-solid.pak)" -lt "$(wc -c <twice-plain.pak)" ] ||
  fail "the solid archive of two alike files is not smaller than the plain one"
expect_status 0 "$pak" list solid.pak
cp out.txt solid-list.txt
expect_status 0 "$pak" list plain.pak
cmp -s out.txt solid-list.txt || fail "pak list shows solid.pak otherwise than plain.pak: $(cat solid-list.txt)"
expect_status 0 "$pak" test solid.pak
expect_line out.txt '^OK: 3 files, 108900 bytes in 1 volume$'
expect_status 0 "$pak" extract solid.pak solid-out --full-path
cmp -s solid-out/App/app/sub/data.txt app/sub/data.txt && cmp -s solid-out/App/app/readme.txt app/readme.txt &&
  [ -f solid-out/App/app/empty.txt ] || fail "pak extract of solid.pak did not give the files back"
expect_status 0 "$pak" create -o solid2.pak --solid --stamp 2024-05-01T12:00:00 --base 'C:\App' -j 1 app
cmp -s solid.pak solid2.pak || fail "the same inputs gave other solid bytes"
expect_status 2 "$pak" create -o solid3.pak --solid --volume-size 40000 app
expect_line err.txt '--solid makes one volume: it takes no --volume-size'
expect_status 2 "$pak" create -o solid3.pak --solid --level max app
expect_line err.txt '--solid .* takes no --level'
[ ! -e solid3.pak ] || fail "a refused --solid left solid3.pak"
# A damaged solid stream: pak test names the fault, extract restores nothing wrong.
size=$(wc -c <solid.pak)
head -c $((size / 2)) solid.pak >cut.pak
expect_status 1 "$pak" test cut.pak
expect_line err.txt 'solid archive.*the volume ends inside a segment'
# The plain format is what it was: stored blocks give these exact bytes.
expect_status 0 "$pak" create -o stored.pak --level none --stamp 2024-05-01T12:00:00 --base 'C:\App' app
[ "$(sha256sum <stored.pak | cut -c1-64)" = 580efed923bf10eeee60269c161bdeeb3a657f47e2ff432232ae021a9eba3a16 ] ||
  fail "a plain archive of stored blocks has other bytes than before: $(sha256sum <stored.pak)"

# Volumes of 40000 bytes, stored as they are: two full blocks fit in each,
# so data.txt (seven blocks) spans all four.
expect_status 0 "$pak" create -o multi.pak --level none --volume-size 40000 --base 'C:\App' -j 2 app
[ -f multi.002 ] && [ -f multi.003 ] && [ -f multi.004 ] && [ ! -f multi.005 ] ||
  fail "expected exactly multi.pak and multi.002 to multi.004"
for volume in multi.pak multi.002 multi.003 multi.004; do
  [ "$(wc -c <"$volume")" -le 40000 ] || fail "$volume is larger than 40000 bytes"
done
expect_status 0 "$pak" list multi.pak
expect_line out.txt '^ +108894  [-0-9: ]+  1-4 +  C:\\App\\app\\sub\\data\.txt$'
expect_line out.txt '^ +108900  3 files in 4 volumes$'

# list, test and create count the same files: the file list is listed,
# but it is the archive's index, never restored, and not counted.
expect_status 0 "$pak" test one.pak
expect_line out.txt '^OK: 3 files, 108900 bytes in 1 volume$'
expect_status 0 "$pak" test multi.pak
expect_line out.txt '^OK: 3 files, 108900 bytes in 4 volumes$'
expect_status 0 "$pak" create -o single.pak --base 'C:\App' app/readme.txt
expect_line out.txt '^single.pak: 1 file, 6 bytes, 1 volume$'
expect_status 0 "$pak" list single.pak
expect_line out.txt '^ +6  1 file in 1 volume$'
expect_status 0 "$pak" test single.pak
expect_line out.txt '^OK: 1 file, 6 bytes in 1 volume$'
expect_status 0 "$pak" create -o bare.pak --no-file-list --base 'C:\App' app
expect_line out.txt '^bare.pak: 3 files, 108900 bytes, 1 volume$'
expect_status 0 "$pak" test bare.pak
expect_line out.txt '^OK: 3 files, 108900 bytes in 1 volume$'

# Files that are no archive at all are named so by list and test, not by the
# field that fails; an archive damaged at its start keeps its fault. Each
# case: the file, then what the message says after its name.
printf '[Setup]\r\nName=Tiny Notes\r\nDir=C:\\Tiny Notes\r\n' >notes.inf
: >empty.pak
# The headers of a 32-bit program, and nothing else (as pak_bundle_test.sh).
head -c 1024 /dev/zero >program.exe
for put in 'MZ 0' '\200 60' 'PE 128' '\114\001 132' '\340 148' '\013\001 152' '\020 244'; do
  printf "${put% *}" | dd of=program.exe bs=1 seek="${put#* }" conv=notrunc 2>/dev/null
done
cp one.pak title.pak
printf '\377\377\377\177' | dd of=title.pak bs=1 conv=notrunc 2>/dev/null
cp one.pak signature.pak
# The first entry's chunk signature: after the header (4 + 6 + 8 bytes),
# the name length, FILE:LIST and the stamp.
printf 'EC3' | dd of=signature.pak bs=1 seek=$((18 + 4 + 9 + 4)) conv=notrunc 2>/dev/null
while IFS='|' read -r file says; do
  for command in list test; do
    expect_status 1 "$pak" "$command" "$file"
    expect_line err.txt "^pak: (.*/)?$file$says"
  done
done <<EOF
notes.inf| is not a Setup archive$
empty.pak| is not a Setup archive$
program.exe| is a Windows program, not a bundle or a Setup archive$
title.pak|: title longer than the volume at offset 4$
signature.pak|: bad chunk signature at offset 35$
EOF

# A missing volume makes list fail.
mv multi.003 moved.003
expect_status 1 "$pak" list multi.pak
mv moved.003 multi.003

# Refused inputs and options leave no archive behind.
mkdir bad
printf 'x\n' >'bad/a:b.txt'
expect_status 1 "$pak" create -o bad.pak bad
[ ! -e bad.pak ] || fail "bad.pak was left behind for a refused file name"
expect_status 1 "$pak" create -o small.pak --volume-size 1000 app
[ ! -e small.pak ] || fail "small.pak was left behind for a too small volume size"
expect_status 1 "$pak" create -o none.pak missing
[ ! -e none.pak ] || fail "none.pak was left behind for a missing input"

# A file that cannot be looked at or read fails the archive, with its name
# and the system's reason, never left out in silence: here a path longer
# than the system takes, made a level at a time.
level=$(printf '%0240d' 0)
half=$level
for _ in $(seq 9); do half=$half/$level; done
(mkdir -p "deep/$half" && cd "deep/$half" && mkdir -p "$half" && printf 'x\n' >"$half/file.txt") ||
  fail "could not make the deep tree"
expect_status 1 "$pak" create -o deep.pak deep
expect_line err.txt "^pak: Cannot store deep/$level/.*: File name too long$"
[ ! -e deep.pak ] || fail "deep.pak was written although a file could not be looked at"
rm -rf deep
# Permission bits do not stop root.
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p locked/in
  printf 'x\n' >locked/in/file.txt
  chmod 400 locked/in
  expect_status 1 "$pak" create -o locked.pak locked
  expect_line err.txt '^pak: Cannot store locked/in/file.txt: Permission denied$'
  [ ! -e locked.pak ] || fail "locked.pak was written although a file could not be looked at"
  chmod 700 locked/in
  chmod 000 locked/in/file.txt
  expect_status 1 "$pak" create -o locked.pak locked
  expect_line err.txt '^pak: Cannot open file locked/in/file.txt: Permission denied$'
  [ ! -e locked.pak ] || fail "locked.pak was written although a file could not be read"
  rm -rf locked
fi

# The output is never one of the inputs, by whatever name it is reached;
# refused before anything is written, inputs untouched.
mkdir -p own
seq 1 1000 >own/data.bin
cp own/data.bin keep.bin
ln -s own linked
ln own/data.bin hard.bin
for output in own/data.bin linked/data.bin hard.bin; do
  expect_status 1 "$pak" create -o "$output" own
  expect_line err.txt 'would replace it'
  cmp -s own/data.bin keep.bin || fail "pak create -o $output changed its input"
done
# A file named like a further volume of the output inside an input.
seq 1 10 >own/data.002
expect_status 1 "$pak" create -o own/data.pak own
expect_line err.txt 'own/data.002: it is own/data.002, volume 2 of the archive being written'
[ ! -e own/data.pak ] || fail "own/data.pak was written although an input is its volume"
rm own/data.002
# A first volume named like a further one would be overwritten by volume 2.
expect_status 2 "$pak" create -o out.002 --volume-size 20000 app
[ ! -e out.002 ] || fail "out.002 was written"

# Inputs and archives that are no files are refused at once, never waited on.
mkfifo fifo
expect_status 1 timeout 10 "$pak" create -o fifo.pak fifo
expect_line err.txt 'Cannot store fifo: it is not a regular file or a directory'
for command in list test; do
  expect_status 1 timeout 10 "$pak" "$command" fifo
  expect_line err.txt 'a FIFO'
done

# A volume chain that leads back to a volume ends with a fault, not a loop.
cp multi.pak loop.pak
cp multi.002 loop.002
# loop.002 ends with NEXT:DISK003: make it name itself.
sed 's/NEXT:DISK003/NEXT:DISK002/' multi.002 >loop.002
for command in list test; do
  expect_status 1 timeout 10 "$pak" "$command" loop.pak
  expect_line err.txt 'loop.002: The volume .*loop.002 was already read'
done

# Control bytes in stored names are shown escaped, never sent raw.
printf '\000\000\000\000\000\000\000\000\000\000\000\000\015\000\000\000C:\\a\033[2Jb.txt\000\000\041\000EC2\000\000\000\000\000\000\000\000\000' >esc.pak
expect_status 0 "$pak" list esc.pak
expect_line out.txt 'C:\\a<0x1B>\[2Jb\.txt$'
if grep -q "$(printf '\033')" out.txt; then fail "an escape byte reached the terminal"; fi

# Code pages: a name 1252 cannot hold is refused, naming the file and the
# character, and nothing is written; 1253 holds it and gives it back.
mkdir greek && printf 'x' > "greek/$(printf '\316\251\316\274\316\255\316\263\316\261').txt"
expect_status 1 "$pak" create -o greek.pak --base 'C:\G' greek
expect_line err.txt 'greek/.*\.txt: the name holds U\+03A9, which code page 1252 cannot hold'
[ -e greek.pak ] && fail "a refused create left greek.pak"
expect_status 0 "$pak" create -o greek.pak --codepage 1253 --base 'C:\G' greek
expect_status 0 "$pak" list --codepage 1253 greek.pak
expect_line out.txt "C:\\\\G\\\\greek\\\\$(printf '\316\251\316\274\316\255\316\263\316\261')\\.txt$"
expect_status 0 "$pak" test --codepage=1253 greek.pak
expect_status 2 "$pak" list --codepage 65001 greek.pak
expect_line err.txt 'must be one of 874, 932, 936, 949, 950, 1250 to 1258'
# 1253's 0xD2 is a hole: the same archive read as 1253 after a byte there.
printf '\0\0\0\0\1\0\0\0\1\0\0\0\5\0\0\0C:\\\322x\0\0\0\0EC2\0\377\377\377\377y\0\0\0\0\0\0\0\0' > hole.pak
expect_status 1 "$pak" test --codepage 1253 hole.pak
expect_line err.txt 'the name C:\\<0xD2>x is not text in code page 1253'
expect_status 1 "$pak" list --codepage 1253 hole.pak
expect_status 0 "$pak" test hole.pak

# Reproducible archives. With SOURCE_DATE_EPOCH a file modified after it
# gets its time: a fresh checkout (every file touched now) packs to the
# same bytes. --stamp gives every file one time, the same in every time
# zone; --base takes slashes for backslashes.
mkdir -p repro/sub
printf 'one' >repro/a.txt
printf 'two' >repro/sub/b.txt
touch -d '2001-02-03 04:05:06' repro/a.txt repro/sub/b.txt
SOURCE_DATE_EPOCH=1600000000 TZ=UTC expect_status 0 "$pak" create -o r1.pak --base 'C:\R' -j 1 repro
touch repro/a.txt repro/sub/b.txt
SOURCE_DATE_EPOCH=1600000000 TZ=UTC expect_status 0 "$pak" create -o r2.pak --base 'C:\R' -j 1 repro
cmp -s r1.pak r2.pak && fail "files older than SOURCE_DATE_EPOCH lost their own times"
sleep 1
touch repro/a.txt repro/sub/b.txt
SOURCE_DATE_EPOCH=1600000000 TZ=UTC expect_status 0 "$pak" create -o r3.pak --base 'C:\R' -j 1 repro
cmp -s r2.pak r3.pak || fail "touched files gave other bytes with SOURCE_DATE_EPOCH"
touch -d '2001-02-03 04:05:06' repro/sub/b.txt
touch -d '2030-01-01' repro/a.txt
SOURCE_DATE_EPOCH=1600000000 TZ=UTC expect_status 0 "$pak" create -o r4.pak --base 'C:\R' -j 1 repro
TZ=UTC expect_status 0 "$pak" list r4.pak
expect_line out.txt '2020-09-13 12:26:40  1        C:\\R\\repro\\a\.txt$'
expect_line out.txt '2001-02-03 04:05:06  1        C:\\R\\repro\\sub\\b\.txt$'
TZ=Asia/Tokyo expect_status 0 "$pak" create -o s1.pak --stamp 2020-01-02T03:04:06 --base C:/R -j 1 repro
TZ=UTC expect_status 0 "$pak" create -o s2.pak --stamp '2020-01-02 03:04:06' --base 'C:\R' -j 1 repro
cmp -s s1.pak s2.pak || fail "--stamp gave other bytes in another time zone, or --base C:/R is not C:\\R"
for bad in 2020-13-01T00:00:00 1979-12-31T23:59:58 2020-01-02 '2020-01-02T03:04:06Z'; do
  expect_status 2 "$pak" create -o bad.pak --stamp "$bad" repro
  expect_line err.txt '--stamp must be a time from 1980 to 2107'
done
SOURCE_DATE_EPOCH=soon expect_status 2 "$pak" create -o bad.pak repro
expect_line err.txt 'SOURCE_DATE_EPOCH must be a number of seconds'
[ -e bad.pak ] && fail "a refused create left bad.pak"
expect_status 1 "$pak" create -o bad.pak --base 'C:\R' repro/../repro
expect_line err.txt 'climbs out with \.\.; run pak create from a directory that holds it'

finish "pak command line"
