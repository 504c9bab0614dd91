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

# The manual page, compressed without a name or a time stamp (gzip -n).
page="$root/usr/share/man/man1/pak.1.gz"
[ "$(od -An -tx1 -N8 "$page" | tr -d ' \n')" = 1f8b080000000000 ] ||
  fail "pak.1.gz carries a name or a time stamp: $(od -An -tx1 -N8 "$page")"
gzip -dc "$page" | grep -q '^\.TH PAK 1 ' || fail "pak.1.gz is no manual page of pak"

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
