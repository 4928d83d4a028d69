#!/usr/bin/env bash
# Runs every test of a GUI test binary in a process of its own, under the caller's display.
# WebKit keeps process-wide state that the end of one application does not always leave sound
# for the next one made in the same process (a later test then crashes inside WebKit).
set -u
binary=$1
status=0
tests=$("$binary" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
[ -n "$tests" ] || { echo "no tests listed by $binary" >&2; exit 1; }
for t in $tests; do
  "$binary" --gtest_filter="$t" || { echo "== FAILED: $t"; status=1; }
done
exit $status
