#!/bin/sh
# Builds the libFuzzer targets in build-fuzz (clang++, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each one over its seed corpus:
#   sh fuzz/run.sh short   a few seconds per target (make test)
#   sh fuzz/run.sh long    FUZZ_SECONDS per target, 300 unless set (make fuzz)
# Exits non-zero when a target finds a crash, a hang, a leak, a sanitizer
# report or a broken invariant; the input that did it is kept in
# build-fuzz/artifacts/.
set -u
mode=${1:-short}
case "$mode" in
  short) seconds=${FUZZ_SECONDS:-5} ;;
  long) seconds=${FUZZ_SECONDS:-300} ;;
  *) echo "usage: sh fuzz/run.sh short|long" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.." || exit 2

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; the fuzz targets need clang and libclang-rt-dev" >&2
  echo "fuzz: (make deps, or apt-get install clang libclang-rt-dev)" >&2
  exit 1
fi

mkdir -p build-fuzz
echo "fuzz: building the fuzz targets with clang++ in build-fuzz (log: build-fuzz/build.log)"
generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
# shellcheck disable=SC2086
cmake -S . -B build-fuzz $generator -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANEL_FUZZ=ON -DBUILD_TESTING=OFF >build-fuzz/build.log 2>&1 ||
  { cat build-fuzz/build.log >&2; echo "fuzz: configuring build-fuzz failed" >&2; exit 1; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --build build-fuzz --target fuzz_targets -j "$jobs" >>build-fuzz/build.log 2>&1 ||
  { tail -n 40 build-fuzz/build.log >&2; echo "fuzz: building the fuzz targets failed" >&2; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=""
for target in index_fuzz rewrite_fuzz top_include_fuzz duplicates_fuzz; do
  work=build-fuzz/corpus/$target
  mkdir -p "$work" build-fuzz/artifacts
  log=build-fuzz/$target.log
  echo "fuzz: $target for ${seconds}s"
  if build-fuzz/$target "$work" "fuzz/corpus/$target" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="build-fuzz/artifacts/$target-" >"$log" 2>&1; then
    grep -E "^(#[0-9]+ +DONE|Done [0-9]+ runs)" "$log" | tail -n 1
  else
    tail -n 60 "$log" >&2
    echo "fuzz: $target FAILED (log: $log, input: build-fuzz/artifacts/)" >&2
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz: failed:$failed" >&2
  exit 1
fi
echo "fuzz: all targets passed"
