#!/bin/sh
# One stage of make test: configures BUILD_DIR with the tests on and the given
# CMake options, builds everything (scripts/build-stage.sh) and runs the tests.
#   [COSTS_FROM=OTHER_BUILD_DIR] sh scripts/test-stage.sh BUILD_DIR [CMAKE_OPTION...]
# Of CTest's
# output only the failing tests, with what they printed, the summary and one
# list of the skipped tests with their reasons are shown; BUILD_DIR/build.log
# and BUILD_DIR/ctest.log keep everything.
set -u
dir=$1
shift
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

sh "$(dirname "$0")/build-stage.sh" "$dir" -DBUILD_TESTING=ON "$@" || exit 1

# CTest starts the tests that took longest last time first. A build directory that has not run
# them yet takes those times from COSTS_FROM (another build directory of the same tests), so that
# its longest test, the unit tests in one process, does not start last and run on alone.
costs=Testing/Temporary/CTestCostData.txt
if [ -n "${COSTS_FROM:-}" ] && [ -f "$COSTS_FROM/$costs" ] && [ ! -f "$dir/$costs" ]; then
  mkdir -p "$dir/Testing/Temporary" && cp "$COSTS_FROM/$costs" "$dir/$costs"
fi
echo "running the tests in $dir (one line per failing test)"
(cd "$dir" && ctest --output-on-failure -j "$jobs") >"$dir/ctest.log" 2>&1
passed=$?
# Of the skipped tests, one list with the reasons their GTEST_SKIP gave, instead of a line each.
grep -Ev '^Test project |^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*( Passed|\*\*\*Skipped) +[0-9.]+ sec$' \
  "$dir/ctest.log" |
  awk '/^The following tests did not run:$/ { held = $0; next }
       held != "" && /^\t *[0-9]+ - .* \(Skipped\)$/ { next }
       held != "" && /^\t/ { print held; held = "" }
       held != "" { held = "" }
       { print }' | cat -s | sed '1{/^$/d}'
sh "$(dirname "$0")/gtest-report.sh" skipped "$dir/Testing/Temporary/LastTest.log"
if [ "$passed" != 0 ]; then
  echo "test: tests failed in $dir (all of CTest's output: $dir/ctest.log)" >&2
  exit 1
fi
