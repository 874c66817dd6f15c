#!/bin/sh
# Configures BUILD_DIR with the given CMake options and builds everything in it, for make test.
#   sh scripts/build-stage.sh BUILD_DIR [CMAKE_OPTION...]
# On a terminal Ninja shows its one progress line; elsewhere (CI, a pipe) its
# progress lines are left out and what the compiler says is shown.
# BUILD_DIR/configure.log and BUILD_DIR/build.log keep everything.
set -u
dir=$1
shift
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$dir"

if ! cmake -S . -B "$dir" -G Ninja --log-level=NOTICE "$@" \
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
  grep -Ev '^\[[0-9]+/[0-9]+\] |^ninja: no work to do\.$' "$dir/build.log"
  [ "$built" = 0 ] || { echo "test: the build in $dir failed" >&2; exit 1; }
fi

