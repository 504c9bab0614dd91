#!/bin/sh
# The Windows release as a publisher gets it, unpacked into a scratch
# directory: its files (these and nothing else), and under Wine the pak.exe
# in it used alone: it makes, lists and tests an archive, bundles it with
# the setup.exe beside it, found without --stub, and the bundle installs
# silently.
#   win_zip_test.sh ZIP WIN32_SETUP_EXE [WIN64_SETUP_EXE]
# WIN32_SETUP_EXE is the win32 build's setup.exe, which the zip must hold
# byte for byte. The zip's setup.exe is a 32-bit program: with a Wine that
# runs 32-bit programs its bundle is installed; with one that runs only
# 64-bit programs, the same pak.exe bundles WIN64_SETUP_EXE (the win64
# build's) and that bundle is installed instead, and the 32-bit install is
# the 32-bit lane's (./run test32).
# Wine runs in its own prefix (build/wineprefix-dist beside the zip's
# build/dist, made once), on a virtual display of its own from :96 on unless
# DISPLAY is set, with one wineserver that is stopped at the end.
set -u
zip=$1
built_stub=$2
win64_stub=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/win_zip_test.XXXXXX")
xvfb=""
. "$(dirname "$0")/cli_support.sh"
WINE64=/usr/lib/wine/wine64
export WINEPREFIX="${WINEPREFIX_DIST:-$(cd "$(dirname "$zip")/.." && pwd)/wineprefix-dist}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LANG=C.UTF-8 LC_ALL=C.UTF-8
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Every start without address-space randomization, as the Wine tests do.
wine() { setarch x86_64 -R "$WINE64" "$@"; }

unpacked="$work/unpacked"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked" || { echo "FAIL: unzip cannot unpack $zip" >&2; exit 1; }
top=$(basename "$zip" .zip)
release="$unpacked/$top"
pak="$release/bin/pak.exe"
stub="$release/share/setup/setup.exe"

# Exactly these files, in one folder named like the zip.
(cd "$unpacked" && find . -type f | LC_ALL=C sort) >"$work/files.txt"
cat >"$work/want.txt" <<LIST
./$top/CHANGELOG.md
./$top/LICENSE
./$top/README.md
./$top/bin/pak.exe
$(cd "$(dirname "$0")/../docs" && for f in *.md setup.png; do echo "./$top/docs/$f"; done | LC_ALL=C sort)
./$top/share/doc/setup-pak/copyright
./$top/share/doc/setup-pak/pak.txt
./$top/share/setup/setup.exe
LIST
cmp -s "$work/files.txt" "$work/want.txt" ||
  fail "the zip holds other files than expected:$(diff "$work/want.txt" "$work/files.txt" | sed -n 's/^[<>]/\n&/p')"
# Sorted entries, no extra fields (zip -X), the same time on every entry.
unzip -Z1 "$zip" >"$work/entries.txt"
LC_ALL=C sort -c "$work/entries.txt" 2>/dev/null || fail "the zip's entries are not sorted: $(cat "$work/entries.txt")"
[ "$(unzip -Zl "$zip" | awk '/^[-d]r/ { print $8, $9 }' | sort -u | wc -l)" -eq 1 ] ||
  fail "the zip's entries have more than one time: $(unzip -Zl "$zip")"
unzip -Zv "$zip" | grep 'length of extra field' | grep -vq ': *0 bytes' &&
  fail "the zip's entries carry extra fields (made without zip -X)"

case "$(file -b "$pak")" in
  "PE32+ executable (console) x86-64"*) ;;
  *) fail "bin/pak.exe is no 64-bit Windows console program: $(file -b "$pak")" ;;
esac
case "$(file -b "$stub")" in
  "PE32 executable (GUI) Intel 80386"*) ;;
  *) fail "share/setup/setup.exe is no 32-bit Windows program: $(file -b "$stub")" ;;
esac
cmp -s "$stub" "$built_stub" || fail "share/setup/setup.exe differs from $built_stub"
tr -d '\r' <"$release/share/doc/setup-pak/pak.txt" | grep -q '^SYNOPSIS' || fail "pak.txt is no rendering of the manual page"
grep -q '^MIT License' "$release/LICENSE" || fail "LICENSE is not the MIT licence"

# Wine: a display, the prefix, one wineserver.
if [ -z "${DISPLAY:-}" ]; then
  display=96
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "preparing the Wine prefix $WINEPREFIX" >&2
  wine wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
/usr/lib/wine/wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1

# The unpacked pak.exe alone, run from a directory of the publisher's files.
cd "$work" || exit 1
mkdir -p app/bin app/data
printf 'hello\r\n' >app/readme.txt
seq 1 20000 >app/data/numbers.txt
head -c 70000 /dev/urandom >app/bin/tool.exe
printf '[Setup]\r\nName=Zip Test\r\nCopyright=nobody\r\nDir=C:\\Zip Test\r\nFolders=1\r\n' >Setup.inf

expect_status 0 wine "$pak" --version
[ "$(tr -d '\r' <out.txt)" = "pak $(sed -n 's/^## \([0-9][0-9.]*\).*/\1/p' "$release/CHANGELOG.md" | head -n1)" ] ||
  fail "pak.exe --version says '$(tr -d '\r' <out.txt)', not the CHANGELOG's latest version"
cd app || exit 1
expect_status 0 wine "$pak" create -o ../app.pak --base 'C:\App' -j 1 .
cd .. || exit 1
expect_status 0 wine "$pak" list app.pak
expect_line out.txt 'C:\\App\\data\\numbers\.txt'
expect_line out.txt ' 3 files in 1 volume'
expect_status 0 wine "$pak" test app.pak
expect_line out.txt '^OK: 3 files, '
expect_status 0 wine "$pak" bundle -o AppSetup.exe --inf Setup.inf app.pak
expect_status 0 wine "$pak" bundle -o named.exe --inf Setup.inf --stub "$stub" app.pak
cmp -s AppSetup.exe named.exe || fail "pak.exe bundle without --stub did not take the zip's share/setup/setup.exe"
expect_status 0 wine "$pak" test AppSetup.exe
expect_line out.txt '^bundle: .*SHA-256 [0-9a-f]{64} OK'

# The silent install of a bundle made by this pak.exe: /S /DIR= /LOG=,
# exit code 0, the files as they were, in their folders.
install_bundle() {  # BUNDLE DIRECTORY_NAME
  target="$WINEPREFIX/drive_c/$2"
  rm -rf "$target"
  expect_status 0 wine "$1" /S "/DIR=C:\\$2" "/LOG=Z:$work/$2.log"
  for file in readme.txt data/numbers.txt bin/tool.exe; do
    cmp -s "app/$file" "$target/$file" || fail "the install of $1 did not give $file as packed"
  done
  [ -s "$work/$2.log" ] || fail "the install of $1 wrote no log"
}
if [ -e /usr/lib/wine/wine ] || [ -e /usr/lib/i386-linux-gnu/wine/wine ]; then
  install_bundle AppSetup.exe "Zip Test"
elif [ -n "$win64_stub" ]; then
  echo "this Wine runs no 32-bit program: the bundle installed is made with the win64 setup.exe" >&2
  expect_status 0 wine "$pak" bundle -o AppSetup64.exe --inf Setup.inf --stub "$win64_stub" app.pak
  install_bundle AppSetup64.exe "Zip Test"
else
  fail "this Wine runs no 32-bit program, and no win64 setup.exe was given to install a bundle with"
fi

finish "Windows release $(basename "$zip")"
