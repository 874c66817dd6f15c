#!/bin/sh
# One stage of make test: configures BUILD_DIR with the tests on and the given
# CMake options, builds everything and runs the tests.
#   sh scripts/test-stage.sh BUILD_DIR [CMAKE_OPTION...]
# On a terminal Ninja shows its one progress line; elsewhere (CI, a pipe) its
# progress lines are left out and what the compiler says is shown. Of CTest's
# output only the failing tests, with what they printed, the summary and one
# list of the skipped tests with their reasons are shown; BUILD_DIR/build.log
# and BUILD_DIR/ctest.log keep everything.
set -u
dir=$1
shift
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$dir"

if ! cmake -S . -B "$dir" -G Ninja --log-level=NOTICE -DBUILD_TESTING=ON "$@" \
    >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  echo "test: configuring $dir failed" >&2
  exit 1
fi
grep -Ev '^-- (Configuring done|Generating done|Build files have been written to)' \
  "$dir/configure.log"

echo "building in $dir"
if [ -t 1 ]; then
  cmake --build "$dir" -j "$jobs" || { echo "test: the build in $dir failed" >&2; exit 1; }
else
  cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1
  built=$?
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$dir/build.log"
  [ "$built" = 0 ] || { echo "test: the build in $dir failed" >&2; exit 1; }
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
