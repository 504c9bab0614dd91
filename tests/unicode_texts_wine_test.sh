#!/bin/sh
# Setup.inf in Unicode, end to end under Wine in two system code pages (the
# locales en_US: 1252 and ja_JP: 932): for a German and a Japanese Name, in
# UTF-8 after its mark and in UTF-16 of both byte orders, beside setup.exe
# and inside a bundle made by pak bundle, the window's caption and
# information show the name exactly (setup_driver texts reads them through
# the wide calls) and the log has it as written.
#   unicode_texts_wine_test.sh WINE SETUP_EXE DRIVER_EXE NATIVE_PAK
# Runs in the WINEPREFIX and on the DISPLAY it is given; needs the locales
# en_US.UTF-8 and ja_JP.UTF-8 (./run makes them).
set -u
wine=$1
setup=$2
driver=$3
pak=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/unicode_texts.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

for locale in en_US.utf8 ja_JP.utf8; do
  locale -a | grep -qx "$locale" || { echo "FAIL: the locale $locale is missing (./run makes it)" >&2; exit 1; }
done

mkdir -p "$work/tree"
printf 'read me\r\n' >"$work/tree/readme.txt"
(cd "$work/tree" && "$pak" create -o "$work/Setup.pak" --base 'C:\App' -j 1 . >/dev/null) ||
  { echo "FAIL: pak create" >&2; exit 1; }

# marked FORM: standard input, UTF-8, as a file in FORM after its mark.
marked() {
  case $1 in
    utf8) printf '\357\273\277'; cat ;;
    utf16le) printf '\377\376'; iconv -f UTF-8 -t UTF-16LE ;;
    utf16be) printf '\376\377'; iconv -f UTF-8 -t UTF-16BE ;;
  esac
}

case_number=0
for locale in en_US.utf8 ja_JP.utf8; do
  for form in utf8 utf16le utf16be; do
    for name in 'Mein Büro App' '日本語アプリ'; do
      for layout in files bundle; do
        case_number=$((case_number + 1))
        what="$layout, $form, '$name' in $locale"
        dir="$work/case$case_number"
        mkdir -p "$dir"
        printf '[Setup]\r\nName=%s\r\nDir=C:\\Unicode test\r\n' "$name" | marked "$form" >"$work/Setup.inf"
        if [ "$layout" = files ]; then
          cp "$setup" "$dir/setup.exe"
          cp "$work/Setup.inf" "$work/Setup.pak" "$dir/"
        elif ! "$pak" bundle -o "$dir/setup.exe" --inf "$work/Setup.inf" --stub "$setup" "$work/Setup.pak" \
            >"$work/pak.txt" 2>&1; then
          echo "FAIL: pak bundle ($what): $(cat "$work/pak.txt")" >&2
          failures=$((failures + 1))
          continue
        fi
        printf '%s' "$name" >"$dir/name.txt"
        if ! LANG=$locale LC_ALL=$locale setarch x86_64 -R "$wine" "$driver" texts "$dir" "$dir/name.txt" \
            </dev/null >"$work/driver.txt" 2>&1; then
          echo "FAIL: the window ($what): $(cat "$work/driver.txt")" >&2
          failures=$((failures + 1))
          continue
        fi
        if ! grep -qF "Name: $name" "$dir/setup.log"; then
          echo "FAIL: the log ($what) has no 'Name: $name':" >&2
          cat "$dir/setup.log" >&2
          failures=$((failures + 1))
          continue
        fi
        echo "ok: $what"
      done
    done
  done
done
[ "$failures" -eq 0 ] || { echo "FAIL: $failures of $case_number cases" >&2; exit 1; }
echo "PASS: $case_number cases"
