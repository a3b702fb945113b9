#!/bin/sh
# Runs every test program of the build folder $1 under valgrind's memcheck,
# the programs that they start included, and fails on any memory error or
# leak that any of them shows.
build=$(cd "$1" && pwd)
log_folder="$build/valgrind"
rm -rf "$log_folder"
mkdir -p "$log_folder"
failed=0
# Every test program and every fuzz target's replay that the build made, so
# that none added later is left out.
tests=$(cd "$build/bin" && ls -- *_tests *_replay 2>/dev/null)
if [ -z "$tests" ]; then
  echo "valgrind: no test program in $build/bin"
  exit 1
fi
for test in $tests; do
  # A run under valgrind takes longer than the two-second grain of file
  # times that the record allows for, so the one test that needs a run to end
  # within it is left to "make test".
  filter=
  if [ "$test" = update_tests ]; then
    filter=--gtest_filter=-Update.ContentIsComparedWhenTheTimeCannotBeTrusted
  fi
  # One log per process; a process with an error exits with status 99.
  if valgrind --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible \
    --trace-children=yes --log-file="$log_folder/$test.%p.log" \
    "$build/bin/$test" $filter > "$log_folder/$test.out" 2>&1; then
    echo "valgrind $test: clean"
  else
    failed=1
    echo "valgrind $test: FAILED; see $log_folder/"
    tail -n 20 "$log_folder/$test.out"
  fi
done
# A child's error does not always reach the test's status: every log must
# be empty.
for log in "$log_folder"/*.log; do
  if [ -s "$log" ]; then
    failed=1
    echo "valgrind report in $log:"
    head -n 40 "$log"
  fi
done
exit $failed
