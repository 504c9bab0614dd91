#!/bin/sh
# pak bundle as publishers use it: usage, refused inputs that must leave no
# bundle behind, the same bytes for the same inputs, list, test and extract
# of a bundle, damaged and cut bundles, and signing with osslsigncode (a
# throw-away certificate made here with openssl) that keeps the payload
# whole. The setup program is a stand-in: the headers of a PE program.
# Setup.inf checked by pak bundle and pak check alike: refusals and
# warnings, and the text carried as UTF-8 whatever it was written in. The
# execution level Scope= puts in the manifest of a stand-in that carries
# app/setup.manifest, and the programs that cannot take it.
#   pak_bundle_test.sh PATH_TO_PAK
set -u
pak=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/pak_bundle.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_support.sh"
manifest="$(cd "$(dirname "$0")/.." && pwd)/app/setup.manifest"
cd "$work" || exit 1

# put FILE BYTES OFFSET: writes printf's BYTES into FILE at OFFSET.
put() { printf "$2" | dd of="$1" bs=1 seek="$3" conv=notrunc 2>/dev/null; }

# A PE32 program's headers: "MZ", the PE header at 0x80, an i386 COFF
# header and a PE32 optional header with 16 directories, no sections.
head -c 1024 /dev/zero >stub.exe
put stub.exe 'MZ' 0
put stub.exe '\200' 60
put stub.exe 'PE' 128
put stub.exe '\114\001' 132
put stub.exe '\340' 148
put stub.exe '\013\001' 152
put stub.exe '\020' 244

mkdir -p tree/sub
printf 'read me\r\n' >tree/readme.txt
head -c 70000 /dev/urandom >tree/sub/data.bin
printf '[Setup]\r\nName=Tiny Notes\r\nDir=C:\\Tiny Notes\r\n' >Setup.inf
"$pak" create -o app.pak --base 'C:\Tiny Notes' tree >/dev/null || fail "pak create"
"$pak" create -o split.pak --volume-size 30000 --base 'C:\Tiny Notes' tree >/dev/null || fail "pak create split"

# Usage.
expect_status 0 "$pak" bundle --help
expect_line out.txt '--stub'
expect_status 2 "$pak" bundle --inf Setup.inf --stub stub.exe app.pak
expect_status 2 "$pak" bundle -o x.exe --stub stub.exe app.pak
expect_status 2 "$pak" bundle -o x.exe --inf Setup.inf --stub stub.exe
expect_status 2 "$pak" bundle -o x.exe --inf Setup.inf --stub stub.exe app.pak app.pak
expect_status 2 "$pak" bundle -o x.exe --inf Setup.inf --stub '' app.pak

# Refused inputs: a message, exit 1, no bundle, inputs unchanged.
cp app.pak app.copy
expect_status 1 "$pak" bundle -o app.pak --inf Setup.inf --stub stub.exe app.pak
expect_line err.txt 'the output app.pak is the input app.pak'
cmp -s app.pak app.copy || fail "a refused bundle changed its archive"
ln -s Setup.inf inf.link
expect_status 1 "$pak" bundle -o inf.link --inf Setup.inf --stub stub.exe app.pak
expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf --stub stub.exe split.pak
expect_line err.txt 'spans [0-9]+ volumes, and a bundle holds one'
# Two volumes are as many too many as ten.
"$pak" create -o two.pak --volume-size 50000 --base 'C:\Tiny Notes' tree >/dev/null || fail "pak create two"
[ -e two.002 ] && [ ! -e two.003 ] || fail "two.pak is not two volumes"
expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf --stub stub.exe two.pak
expect_line err.txt 'spans 2 volumes, and a bundle holds one'
# A Setup.inf that fits, until its mark and CodePage= make it larger than
# a bundle carries.
{ printf '[Setup]\r\nName=Big\r\nDir=C:\\Big\r\n;'; head -c $((1048576 - 10 - 34)) /dev/zero | tr '\0' x; printf '\r\n'; } >big.inf
[ "$(wc -c <big.inf)" -eq $((1048576 - 10)) ] || fail "big.inf is $(wc -c <big.inf) bytes"
expect_status 1 "$pak" bundle -o x.exe --inf big.inf --stub stub.exe app.pak
expect_line err.txt 'big.inf is larger than a bundle.s setup description may be as UTF-8 with CodePage='
expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf --stub Setup.inf app.pak
expect_line err.txt 'Setup.inf cannot be a bundle.s setup program: it is not a Windows program'
expect_status 1 "$pak" bundle -o x.exe --inf missing.inf --stub stub.exe app.pak
expect_line err.txt 'missing.inf'
# pak finds no setup program installed beside it here.
expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf app.pak
expect_line err.txt 'give one with --stub'
[ -e x.exe ] && fail "a refused bundle left x.exe"

# A bundle: the same bytes twice; list, test and extract read its archive.
# Setup.inf is carried with a byte-order mark and CodePage=1252: 63 bytes.
expect_status 0 "$pak" bundle -o app.exe --inf Setup.inf --stub stub.exe app.pak
expect_line out.txt '^app.exe: [0-9]+ bytes: setup program 1024, Setup.inf 63, archive [0-9]+; SHA-256 [0-9a-f]{64}$'
digest=$(sed -n 's/.*SHA-256 //p' out.txt)
expect_status 0 "$pak" bundle -o again.exe --inf Setup.inf --stub stub.exe app.pak
cmp -s app.exe again.exe || fail "the same inputs gave different bundles"
expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf --stub app.exe app.pak
expect_line err.txt 'it is a bundle already'
expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf --stub stub.exe app.exe
expect_line err.txt 'app.exe is a bundle'
expect_status 0 "$pak" test app.exe
expect_line out.txt "^bundle: setup program 1024 bytes, Setup.inf 63 bytes, archive [0-9]+ bytes; SHA-256 $digest OK$"
expect_line out.txt '^OK: 2 files, '
expect_status 0 "$pak" list app.exe
expect_line out.txt 'C:\\Tiny Notes\\tree\\sub\\data.bin$'
expect_status 0 "$pak" extract app.exe out
cmp -s out/data.bin tree/sub/data.bin || fail "extract from a bundle gave other data"

# A solid archive bundles, tests, lists and extracts alike.
"$pak" create -o solid.pak --solid --base 'C:\Tiny Notes' tree >/dev/null || fail "pak create --solid"
expect_status 0 "$pak" bundle -o solid.exe --inf Setup.inf --stub stub.exe solid.pak
expect_status 0 "$pak" test solid.exe
expect_line out.txt '^OK: 2 files'
expect_status 0 "$pak" list solid.exe
expect_line out.txt 'C:\\Tiny Notes\\tree\\sub\\data.bin$'
expect_status 0 "$pak" extract solid.exe solid-out
cmp -s solid-out/data.bin tree/sub/data.bin || fail "extract from a solid bundle gave other data"

# Setup.inf as pak bundle carries it: UTF-8 after its byte-order mark, the
# same bytes from UTF-16 and from a legacy code page given for it.
head -c 1027 app.exe | tail -c 3 >mark.bin
printf '\357\273\277' | cmp -s - mark.bin || fail "the carried Setup.inf does not start with UTF-8's byte-order mark"
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE Setup.inf; } >utf16.inf
expect_status 0 "$pak" bundle -o utf16.exe --inf utf16.inf --stub stub.exe app.pak
cmp -s utf16.exe app.exe || fail "a UTF-16 Setup.inf gave another bundle than its UTF-8 text"
printf '[Setup]\r\nName=Caf\303\251 Notes\r\nDir=C:\\Notes\r\n' >utf8.inf
printf '[Setup]\r\nName=Caf\351 Notes\r\nDir=C:\\Notes\r\n' >latin.inf
expect_status 1 "$pak" bundle -o latin.exe --inf latin.inf --stub stub.exe app.pak
expect_line err.txt '^pak: Setup.inf line 2 is not UTF-8: .* --inf-codepage N$'
[ -e latin.exe ] && fail "a refused Setup.inf left latin.exe"
expect_status 2 "$pak" bundle -o latin.exe --inf latin.inf --inf-codepage 65001 --stub stub.exe app.pak
expect_status 0 "$pak" bundle -o latin.exe --inf latin.inf --inf-codepage 1252 --stub stub.exe app.pak
expect_status 0 "$pak" bundle -o utf8.exe --inf utf8.inf --stub stub.exe app.pak
cmp -s latin.exe utf8.exe || fail "a Setup.inf in code page 1252 gave another bundle than its UTF-8 text"

# A Setup.inf setup.exe would refuse or misread: every fault named, exit 1,
# no bundle; pak check refuses it alike.
printf '[Setup]\r\nName=Tiny Notes\r\nDirectory=C:\\Tiny Notes\r\nFolders=yes\r\n' >typo.inf
expect_status 1 "$pak" bundle -o x.exe --inf typo.inf --stub stub.exe app.pak
expect_line err.txt '^pak: Setup.inf line 3: Directory= is not a key of \[Setup\]; did you mean Dir=\?$'
expect_line err.txt '^pak: Setup.inf gives no Dir= in \[Setup\]'
expect_line err.txt '^pak: Setup.inf has a bad Folders: Folders=yes'
expect_status 1 "$pak" check typo.inf
expect_line err.txt 'did you mean Dir=\?$'
printf '[Setup]\rName=Tiny Notes\rDir=C:\\Tiny Notes\r' >cr.inf
expect_status 1 "$pak" bundle -o x.exe --inf cr.inf --stub stub.exe app.pak
expect_line err.txt 'CR alone'
iconv -f UTF-8 -t UTF-16LE Setup.inf >nomark.inf
expect_status 1 "$pak" bundle -o x.exe --inf nomark.inf --stub stub.exe app.pak
expect_line err.txt 'holds zero bytes'
[ -e x.exe ] && fail "a refused Setup.inf left x.exe"

# Two files on one name: refused in the flat layout, taken with Folders=1,
# which needs the file list.
mkdir -p clash/a clash/b
printf 'a\r\n' >clash/a/readme.txt
printf 'b\r\n' >clash/b/README.TXT
"$pak" create -o clash.pak --base 'C:\Tiny Notes' clash >/dev/null 2>&1 || fail "pak create clash"
"$pak" create -o nolist.pak --no-file-list --base 'C:\Tiny Notes' clash >/dev/null 2>&1 || fail "pak create nolist"
expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf --stub stub.exe clash.pak
expect_line err.txt '^pak: the archive.s files C:\\Tiny Notes\\clash\\a\\readme.txt and C:\\Tiny Notes\\clash\\b\\README.TXT land on one file, .*; add Folders=1 to keep the folders$'
expect_status 1 "$pak" check Setup.inf clash.pak
expect_line err.txt 'add Folders=1 to keep the folders$'
[ -e x.exe ] && fail "a refused archive left x.exe"
{ cat Setup.inf; printf 'Folders=1\r\n'; } >folders.inf
expect_status 0 "$pak" bundle -o folders.exe --inf folders.inf --stub stub.exe clash.pak
expect_status 1 "$pak" bundle -o x.exe --inf folders.inf --stub stub.exe nolist.pak
expect_line err.txt '^pak: Setup.inf has Folders=1, but the archive has no file list'
[ -e x.exe ] && fail "a refused archive left x.exe"

# Legal but likely wrong: a warning, and the bundle is written.
{ cat Setup.inf; printf 'AppId=tiny-notes\r\nShortcut=notes.exe\r\nCodePage=932\r\n'; } >warn.inf
expect_status 0 "$pak" bundle -o warn.exe --inf warn.inf --stub stub.exe app.pak
expect_line err.txt '^pak: warning: Setup.inf.s Shortcut=notes.exe names no file of the archive'
expect_line err.txt '^pak: warning: Setup.inf.s CodePage=932 is replaced by CodePage=1252'
[ -s warn.exe ] || fail "a warning kept the bundle from being written"

# pak check: the text alone or with its archive; warnings leave it good.
expect_status 0 "$pak" check --help
expect_line out.txt '^Exit status: 0 '
expect_status 2 "$pak" check
expect_status 2 "$pak" check Setup.inf app.pak app.pak
expect_status 2 "$pak" check --inf-codepage 1 Setup.inf
expect_status 1 "$pak" check missing.inf
expect_status 0 "$pak" check Setup.inf app.pak
expect_line out.txt '^Setup.inf: OK$'
expect_status 0 "$pak" check folders.inf clash.pak
# Packed from inside a program whose files all lie in bin: the base pak
# create records keeps bin a folder, so Shortcut=bin\app.exe names a file.
mkdir -p onefolder/bin
printf 'MZ' >onefolder/bin/app.exe
(cd onefolder && "$pak" create -o ../onefolder.pak --base 'C:\One' . >/dev/null) || fail "pak create onefolder"
printf '[Setup]\r\nName=One\r\nDir=C:\\One\r\nFolders=1\r\nAppId=One\r\nShortcut=bin\\app.exe\r\n' >one.inf
expect_status 0 "$pak" check one.inf onefolder.pak
[ -s err.txt ] && fail "pak check one.inf onefolder.pak warned: $(cat err.txt)"
expect_status 0 "$pak" check --inf-codepage 1252 latin.inf
expect_status 0 "$pak" check utf16.inf
[ -s err.txt ] && fail "pak check warned about marked UTF-16: $(cat err.txt)"
expect_status 0 "$pak" check utf8.inf
expect_line err.txt '^pak: warning: Setup.inf line 2: .*save it with a byte-order mark$'

# Setup.inf's Scope sets the execution level of the bundle's program. The
# program: stub.exe with a section .rsrc at 0x400 (address 0x1000) that
# holds RT_MANIFEST 1 in one language (tables at 0x00, 0x18 and 0x30, the
# data entry at 0x48) and the manifest at 0x58.
put32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# manifest_stub OUT MANIFEST
manifest_stub() {
  size=$(wc -c <"$2")
  { cat stub.exe; head -c 88 /dev/zero; cat "$2"; } >"$1"
  put "$1" '\001' 134
  put32 "$1" 264 4096
  put32 "$1" 268 88
  put "$1" '.rsrc' 376
  put32 "$1" 384 $((88 + size))
  put32 "$1" 388 4096
  put32 "$1" 392 $((88 + size))
  put32 "$1" 396 1024
  put "$1" '\001' $((1024 + 14))
  put32 "$1" $((1024 + 16)) 24
  put32 "$1" $((1024 + 20)) $((0x80000018))
  put "$1" '\001' $((1024 + 24 + 14))
  put32 "$1" $((1024 + 40)) 1
  put32 "$1" $((1024 + 44)) $((0x80000030))
  put "$1" '\001' $((1024 + 48 + 14))
  put32 "$1" $((1024 + 64)) 1033
  put32 "$1" $((1024 + 68)) 72
  put32 "$1" $((1024 + 72)) $((4096 + 88))
  put32 "$1" $((1024 + 76)) "$size"
}
manifest_stub level.exe "$manifest"
stub_size=$(wc -c <level.exe)
# outside FILE FIRST LAST: the offsets (from 1) where the program in FILE
# differs from level.exe, other than the mark (41 to 48) and FIRST to LAST.
outside() {
  head -c "$stub_size" "$1" | cmp -l level.exe - |
    awk -v a="$2" -v b="$3" '($1 < 41 || $1 > 48) && ($1 < a || $1 > b) { printf "%d ", $1 }'
}
# The value, its quote and its blanks: 22 bytes from the first after level=".
value=$(($(grep -abo 'level="highestAvailable"' level.exe | cut -d: -f1) + 8))
for scope in none user User machine; do
  if [ "$scope" = none ]; then cp Setup.inf scope.inf; else { cat Setup.inf; printf 'Scope=%s\r\n' "$scope"; } >scope.inf; fi
  expect_status 0 "$pak" bundle -o "scope-$scope.exe" --inf scope.inf --stub level.exe app.pak
  expect_status 0 "$pak" test "scope-$scope.exe"
  case $scope in
    none) level='highestAvailable"     ' ;;
    [uU]ser) level='asInvoker"            ' ;;
    machine) level='requireAdministrator" ' ;;
  esac
  [ "$(grep -ac "<requestedExecutionLevel level=\"$level"'uiAccess="false"/>' "scope-$scope.exe")" -eq 1 ] ||
    fail "Scope=$scope: the bundle's manifest does not ask for $level"
  # Only the mark and the level's value change.
  if [ "$scope" = none ]; then last=0; else last=$((value + 21)); fi
  [ -z "$(outside "scope-$scope.exe" "$value" "$last")" ] ||
    fail "Scope=$scope changed the program at $(outside "scope-$scope.exe" "$value" "$last")"
done
# A program without a manifest, or whose manifest has no room, is refused.
{ cat Setup.inf; printf 'Scope=machine\r\n'; } >machine.inf
expect_status 1 "$pak" bundle -o x.exe --inf machine.inf --stub stub.exe app.pak
expect_line err.txt "^pak: stub.exe cannot carry Setup.inf's Scope=machine \\(requireAdministrator in its manifest\\): it has no resource directory, so no manifest$"
sed 's/"  *uiAccess/" uiAccess/' "$manifest" >tight.manifest
manifest_stub tight.exe tight.manifest
expect_status 1 "$pak" bundle -o x.exe --inf machine.inf --stub tight.exe app.pak
expect_line err.txt 'tight.exe cannot carry .*: its manifest has room for 16 characters in level="highestAvailable", and requireAdministrator takes 20'
[ -e x.exe ] && fail "a refused Scope left x.exe"
expect_status 0 "$pak" bundle -o x.exe --inf Setup.inf --stub tight.exe app.pak
rm -f x.exe

# Damaged and cut bundles are refused by every command; extract makes nothing.
size=$(wc -c <app.exe)
for cut in 600 1024 1050 $((size / 2)) $((size - 40)) $((size - 1)); do
  head -c "$cut" app.exe >cut.exe
  for command in test list; do
    expect_status 1 "$pak" "$command" cut.exe
    expect_line err.txt 'cut.exe is a damaged or incomplete bundle'
  done
  expect_status 3 "$pak" extract cut.exe cut-out
  [ -e cut-out ] && fail "extract of a cut bundle made its target"
  # Given as the archive of a new bundle, it is refused as a bundle.
  expect_status 1 "$pak" bundle -o x.exe --inf Setup.inf --stub stub.exe cut.exe
  expect_line err.txt 'cut.exe is a bundle; give the archive it was made from'
  [ -e x.exe ] && fail "a cut bundle given as the archive left x.exe"
done
cp app.exe flipped.exe
put flipped.exe 'X' 20000
expect_status 1 "$pak" test flipped.exe
expect_line err.txt "its payload's SHA-256 is not the one its trailer holds"

# Signed: the signature covers the payload, and the payload stays readable.
if command -v openssl >/dev/null && command -v osslsigncode >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj '/CN=Throw-away Test Publisher' >/dev/null 2>&1 || fail "openssl made no certificate"
  expect_status 0 osslsigncode sign -certs cert.pem -key key.pem -n 'Tiny Notes' -in app.exe -out signed.exe
  expect_status 0 osslsigncode verify -CAfile cert.pem signed.exe
  expect_status 0 "$pak" test signed.exe
  expect_line out.txt "SHA-256 $digest OK$"
  cp signed.exe signed-flipped.exe
  put signed-flipped.exe 'X' 20000
  expect_status 1 osslsigncode verify -CAfile cert.pem signed-flipped.exe
  expect_status 1 "$pak" test signed-flipped.exe
  expect_line err.txt "its payload's SHA-256 is not the one its trailer holds"
  # The rewritten manifest is signed as any other byte.
  expect_status 0 osslsigncode sign -certs cert.pem -key key.pem -n 'Tiny Notes' -in scope-machine.exe \
    -out signed-machine.exe
  expect_status 0 osslsigncode verify -CAfile cert.pem signed-machine.exe
  expect_status 0 "$pak" test signed-machine.exe
else
  echo "SKIP: signing (no openssl or osslsigncode)"
fi

finish "pak bundle"
