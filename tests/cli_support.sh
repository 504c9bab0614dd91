# Helpers of the command-line tests, sourced after they set work (their
# scratch directory): failures are counted, and finish reports them.

failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_status STATUS COMMAND...: the command exits with STATUS; its output
# is left in $work/out.txt and $work/err.txt.
expect_status() {
  want=$1
  shift
  "$@" >"$work/out.txt" 2>"$work/err.txt"
  got=$?
  [ "$got" -eq "$want" ] || fail "'$*' exited $got, not $want: $(cat "$work/err.txt")"
}

# expect_line FILE PATTERN: some line of FILE matches the extended regex.
expect_line() {
  grep -Eq -- "$2" "$1" || { fail "no line matching '$2' in:"; cat "$1" >&2; }
}

# finish WHAT: the exit status of the test, and its last line.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "$1: all checks passed"
}
