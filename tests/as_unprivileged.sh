#!/bin/sh
# Runs the cases of a GoogleTest program that need a user whom permissions
# bind (a root user may write and remove any file): as root, as the user
# nobody; as anyone else, as that user. A case that skipped fails here.
#   as_unprivileged.sh PROGRAM FILTER
program=$1 filter=$2
if [ "$(id -u)" -eq 0 ]; then
  output=$(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env "$program" --gtest_filter="$filter" 2>&1)
else
  output=$("$program" --gtest_filter="$filter" 2>&1)
fi
status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || exit "$status"
if printf '%s\n' "$output" | grep -q '^\[  SKIPPED \]'; then
  echo "a case skipped: it must run as a user whom permissions bind" >&2
  exit 1
fi
printf '%s\n' "$output" | grep -q '^\[  PASSED  \] [1-9]' || { echo "no case ran" >&2; exit 1; }
