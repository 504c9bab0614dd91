#!/bin/sh
# The Debian package of pak as a user gets it, unpacked into a scratch root:
# its control fields, its files (these and nothing else), and the pak in it
# used alone: it makes, lists, tests and extracts an archive, and bundles one
# with the setup.exe installed beside it, found without --stub.
#   package_test.sh PACKAGE.deb [SETUP_EXE]
# SETUP_EXE, when given, is the win32 build's setup.exe, which the package
# must hold byte for byte.
set -u
deb=$1
built_stub=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/package_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_support.sh"

root="$work/root"
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb cannot unpack $deb" >&2; exit 1; }
pak="$root/usr/bin/pak"
stub="$root/usr/share/setup/setup.exe"

# Exactly these files: no test program, benchmark or library came along.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files.txt"
cat >"$work/want.txt" <<EOF
./usr/bin/pak
./usr/share/doc/setup-pak/README.md
./usr/share/doc/setup-pak/changelog.gz
./usr/share/doc/setup-pak/copyright
$(cd "$(dirname "$0")/../docs" && for f in *.md setup.png; do echo "./usr/share/doc/setup-pak/docs/$f"; done | LC_ALL=C sort)
./usr/share/man/man1/pak.1.gz
./usr/share/setup/setup.exe
EOF
cmp -s "$work/files.txt" "$work/want.txt" ||
  fail "the package holds other files than expected:$(diff "$work/want.txt" "$work/files.txt" | sed -n 's/^[<>]/\n&/p')"

# The programs: pak stripped, and runnable with the system's libraries;
# setup.exe the 32-bit build, as built.
case "$(file -b "$pak")" in
  ELF*", stripped"*) ;;
  *) fail "usr/bin/pak is no stripped ELF program: $(file -b "$pak")" ;;
esac
[ -x "$pak" ] || fail "usr/bin/pak is not executable"
if ldd "$pak" | grep -q 'not found'; then fail "usr/bin/pak needs libraries this system lacks: $(ldd "$pak")"; fi
case "$(file -b "$stub")" in
  "PE32 executable (GUI) Intel 80386"*) ;;
  *) fail "usr/share/setup/setup.exe is no 32-bit Windows program: $(file -b "$stub")" ;;
esac
if [ -n "$built_stub" ]; then
  cmp -s "$stub" "$built_stub" || fail "usr/share/setup/setup.exe differs from $built_stub"
fi

# The manual page and the changelog, compressed without a name or a time
# stamp (gzip -n), so that packing again gives the same bytes.
page="$root/usr/share/man/man1/pak.1.gz"
changelog="$root/usr/share/doc/setup-pak/changelog.gz"
for compressed in "$page" "$changelog"; do
  [ "$(od -An -tx1 -N8 "$compressed" | tr -d ' \n')" = 1f8b080000000000 ] ||
    fail "$(basename "$compressed") carries a name or a time stamp: $(od -An -tx1 -N8 "$compressed")"
done
gzip -dc "$page" | grep -q '^\.TH PAK 1 ' || fail "pak.1.gz is no manual page of pak"

# The changelog in Debian's format, its latest entry this package's version
# and maintainer.
gzip -dc "$changelog" >"$work/changelog"
dpkg-parsechangelog -l "$work/changelog" >"$work/parsed.txt" 2>"$work/parse-err.txt" ||
  fail "changelog.gz is no Debian changelog: $(cat "$work/parse-err.txt")"
parsed() { sed -n "s/^$1: //p" "$work/parsed.txt"; }

# The copyright file: machine-readable, MIT for Setup's own code, and the
# licence of every library whose code setup.exe carries. Each case: what in
# setup.exe shows the library, then the licence the file must name for it.
copyright="$root/usr/share/doc/setup-pak/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format: $(head -n1 "$copyright")"
grep -q '^Copyright: 2026-2027 the Setup authors$' "$copyright" || fail "copyright does not name the Setup authors"
grep -q '^License: Expat$' "$copyright" || fail "copyright gives no MIT (Expat) licence"
strings -n 6 "$stub" >"$work/stub-strings.txt"
while IFS='|' read -r mark licence library; do
  grep -q -- "$mark" "$work/stub-strings.txt" || continue
  grep -q "^License: .*$licence" "$copyright" || fail "setup.exe carries $library, but copyright gives no $licence licence"
  grep -q "^License: $licence" "$copyright" || fail "copyright names $licence for $library without its text"
done <<EOF
inflate [0-9.]* Copyright|Zlib|zlib
Restored data doesn't match checksum|BSD-3-clause|zstd
Mingw-w64 runtime failure|ZPL-2.1|the mingw-w64 runtime
__gnu_cxx|GPL-3+ with GCC-exception-3.1|libstdc++
EOF
# libdeflate leaves no text in a program: setup.exe carries it when the
# archive code it is linked from calls it.
grep -q 'libdeflate' "$copyright" || fail "copyright does not name libdeflate, which setup.exe is linked with"

# Lintian: no error; warnings are explained in the README.
if command -v lintian >/dev/null 2>&1; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1
  if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian finds errors: $(grep '^E: ' "$work/lintian.txt")"; fi
  grep -q '^W: ' "$work/lintian.txt" && echo "lintian warns: $(grep '^W: ' "$work/lintian.txt")" >&2
else
  fail "lintian is not installed (./run installs it)"
fi

# The control fields: the version is pak's, the architecture dpkg's, and
# every library pak links is depended on.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = setup-pak ] || fail "Package is '$(field Package)', not setup-pak"
expect_status 0 "$pak" --version
[ "pak $(field Version)" = "$(cat "$work/out.txt")" ] ||
  fail "Version is '$(field Version)', but the packaged pak says '$(cat "$work/out.txt")'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)', not '$(dpkg --print-architecture)'"
[ "$(field Section)" = devel ] || fail "Section is '$(field Section)', not devel"
[ "$(parsed Source)" = setup-pak ] && [ "$(parsed Version)" = "$(field Version)" ] ||
  fail "the changelog's latest entry is $(parsed Source) $(parsed Version), not setup-pak $(field Version)"
[ "$(parsed Maintainer)" = "$(field Maintainer)" ] ||
  fail "the changelog's latest entry is signed by '$(parsed Maintainer)', not the Maintainer '$(field Maintainer)'"
field Maintainer | grep -Eq '^[^<]+ <[^@ ]+@[^> ]+>$' || fail "Maintainer '$(field Maintainer)' is no 'Name <address>'"
depends=$(field Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
for library in $(objdump -p "$pak" | sed -n 's/^ *NEEDED *//p'); do
  owners=$(dpkg -S "*/$library" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | sed 's/:.*//; s/ //g' | sort -u | tr '\n' ' ')
  found=no
  for owner in $owners; do
    echo "$depends" | grep -qx "$owner" && found=yes
  done
  [ "$found" = yes ] || fail "pak needs $library (from ${owners:-no package}), but Depends is '$(field Depends)'"
done

# The packaged pak alone, away from any build tree.
cd "$work" || exit 1
mkdir -p app/sub
printf 'hello\n' >app/readme.txt
seq 1 20000 >app/sub/data.txt
printf '[Setup]\r\nName=Package Test\r\nCopyright=nobody\r\nDir=C:\\Package Test\r\n' >Setup.inf

expect_status 0 "$pak" create -o x.pak --base 'C:\App' -j 1 app
expect_status 0 "$pak" list x.pak
expect_line out.txt '^ +6  [-0-9: ]+  1 +  C:\\App\\app\\readme\.txt$'
expect_line out.txt '^ +108894  [-0-9: ]+  1 +  C:\\App\\app\\sub\\data\.txt$'
expect_status 0 "$pak" test x.pak
expect_line out.txt '^OK: '
expect_status 0 "$pak" extract x.pak restored
cmp -s app/readme.txt restored/readme.txt && cmp -s app/sub/data.txt restored/data.txt ||
  fail "pak extract x.pak did not restore the files as they were"

# bundle, with the setup.exe installed beside pak.
expect_status 0 "$pak" bundle -o x.exe --inf Setup.inf x.pak
size=$(wc -c <"$stub")
[ "$(wc -c <x.exe)" -gt $((size + $(wc -c <Setup.inf) + $(wc -c <x.pak))) ] ||
  fail "x.exe is too small to hold setup.exe, Setup.inf and x.pak"
# The setup program it took is the one installed: naming it gives the same bytes.
expect_status 0 "$pak" bundle -o named.exe --inf Setup.inf --stub "$stub" x.pak
cmp -s x.exe named.exe || fail "pak bundle without --stub did not take the installed $stub"
expect_status 0 "$pak" test x.exe
expect_line out.txt '[0-9a-fA-F]{64}'
expect_status 0 "$pak" list x.exe
expect_line out.txt 'C:\\App\\app\\readme\.txt$'
expect_status 0 "$pak" extract x.exe restored-bundle
cmp -s app/sub/data.txt restored-bundle/data.txt || fail "pak extract x.exe did not restore data.txt as it was"
# A pak with no setup program installed beside it says that --stub is missing.
mkdir -p lonely/bin
cp "$pak" lonely/bin/pak
"lonely/bin/pak" bundle -o lonely.exe --inf Setup.inf x.pak >out.txt 2>err.txt &&
  fail "pak bundle without --stub and without an installed setup.exe succeeded"
expect_line err.txt '--stub'
[ ! -e lonely.exe ] || fail "a failed pak bundle left lonely.exe behind"

finish "package $(basename "$deb")"
