#!/bin/sh
# The manual page keeps up with pak: every command that 'pak --help' lists
# has its section, every option of 'pak COMMAND --help' is in that section,
# the section names no long option the command does not take, and groff
# reads the page without a warning.
#   pak_man_test.sh PATH_TO_PAK PATH_TO_PAK.1
set -u
pak=$1
page=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pak_man.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_support.sh"

# has_word FILE WORD: WORD stands alone in FILE, not as part of a longer
# option or name ("--mode" is not found in "--model").
has_word() {
  grep -Eq -- "(^|[^A-Za-z0-9-])$2([^A-Za-z0-9-]|\$)" "$1"
}

groff -man -ww -z "$page" >"$work/groff.txt" 2>&1 || fail "groff failed on $page"
[ ! -s "$work/groff.txt" ] || fail "groff warns about $page: $(cat "$work/groff.txt")"

# The page as plain words: font changes, '\&' and '\-' undone.
sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\&//g' "$page" >"$work/page.txt"

"$pak" --help >"$work/help.txt" 2>&1 || fail "pak --help failed"
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' "$work/help.txt")
[ -n "$commands" ] || fail "found no commands in 'pak --help'"
for option in $(grep -Eo -- '--[a-z][a-z-]*' "$work/help.txt" | sort -u); do
  has_word "$work/page.txt" "$option" || fail "pak $option is not in the manual page"
done

for command in $commands; do
  section="$work/$command.txt"
  sed -n "/^\\.SS \"pak $command\"/,/^\\.S[HS]/p" "$work/page.txt" >"$section"
  if [ ! -s "$section" ]; then
    fail "the manual page has no section .SS \"pak $command\""
    continue
  fi
  if ! "$pak" "$command" --help >"$work/$command-help.txt" 2>&1; then
    fail "pak $command --help failed"
    continue
  fi
  # Option lines of the help: "  -o, --output OUT.pak  ..." or "      --title TEXT  ...".
  options=$(grep -Eo -- '^ +(-[A-Za-z], )?--[a-z][a-z-]*' "$work/$command-help.txt" | tr -d ',')
  [ -n "$options" ] || fail "found no options in 'pak $command --help'"
  for option in $options; do
    has_word "$section" "$option" || fail "pak $command $option is not in its section of the manual page"
  done
  for option in $(grep -Eo -- '--[a-z][a-z-]*' "$section" | sort -u); do
    has_word "$work/$command-help.txt" "$option" ||
      fail "the manual page's section of pak $command names $option, which 'pak $command --help' does not"
  done
done

# And no section for a command that pak does not know.
for command in $(sed -n 's/^\.SS "pak \([a-z]*\)"$/\1/p' "$work/page.txt"); do
  echo "$commands" | grep -qx "$command" && continue
  fail "the manual page documents 'pak $command', which 'pak --help' does not list"
done

finish "pak manual page"
