#!/bin/sh
# Installs the Debian packages that are missing:
#   sh scripts/install-deps.sh program   what the program alone needs (make demo, make install):
#                                        a C++ compiler, CMake, Ninja, the ncurses headers
#   sh scripts/install-deps.sh deb       that and dpkg-dev (make deb)
#   sh scripts/install-deps.sh windows   what the Windows program needs besides CMake and Ninja
#                                        (make windows): the MinGW-w64 cross compiler and its
#                                        binutils (windres)
#   sh scripts/install-deps.sh           all of that and what the tests need (make test):
#                                        GoogleTest, tmux, clang and its fuzzer runtime,
#                                        xfsprogs, Wine, dpkg-dev
# When it installs, it prints one line; apt-get's output goes to build/install-deps.log
# (TORVANEL_DEPS_LOG when set), which is shown only when apt-get fails.
set -e
what=${1:-all}
case "$what" in
  program | deb | windows | all) ;;
  *) echo "usage: sh scripts/install-deps.sh [program|deb|windows|all]" >&2; exit 2 ;;
esac
need=""
command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
[ "$what" = windows ] || [ -f /usr/include/ncursesw/curses.h ] || [ -f /usr/include/ncurses.h ] ||
  need="$need libncurses-dev"
# make deb: CPack finds the package's dependencies with dpkg-shlibdeps.
if [ "$what" = deb ] || [ "$what" = all ]; then
  command -v dpkg-shlibdeps >/dev/null 2>&1 || need="$need dpkg-dev"
fi
if [ "$what" = all ]; then
  command -v tmux >/dev/null 2>&1 || need="$need tmux"
  command -v clang++ >/dev/null 2>&1 || need="$need clang"
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 ||
    need="$need libclang-rt-dev"
  [ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
  # The power-cut tests make a scratch XFS file system.
  command -v mkfs.xfs >/dev/null 2>&1 || [ -x /usr/sbin/mkfs.xfs ] || [ -x /sbin/mkfs.xfs ] ||
    need="$need xfsprogs"
fi
# The Windows program: the MinGW-w64 cross compiler (make windows), and Wine to test it
# (make test; installed without the recommended packages, which a console program needs none of).
windows_need=""
if [ "$what" = windows ] || [ "$what" = all ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
    windows_need="$windows_need g++-mingw-w64-x86-64-posix"
  # windres (the exe's version and manifest) and objdump (their check in make test); the
  # compiler brings them, but a machine may have the compiler without them.
  { command -v x86_64-w64-mingw32-windres >/dev/null 2>&1 &&
    command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1; } ||
    windows_need="$windows_need binutils-mingw-w64-x86-64"
fi
if [ "$what" = all ]; then
  command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ] ||
    windows_need="$windows_need wine64"
fi
[ -z "$need$windows_need" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  # One line on the screen; what apt-get says goes to the log, shown only when it fails.
  here=$(cd "$(dirname "$0")/.." && pwd)
  log=${TORVANEL_DEPS_LOG:-$here/build/install-deps.log}
  mkdir -p "$(dirname "$log")"
  printf 'Installing with apt-get:%s ... ' "$need$windows_need"
  start=$(date +%s)
  export DEBIAN_FRONTEND=noninteractive
  if {
    apt-get update -q &&
      { [ -z "$need" ] || apt-get install -y -q $need; } &&
      { [ -z "$windows_need" ] || apt-get install -y -q --no-install-recommends $windows_need; }
  } </dev/null >"$log" 2>&1; then
    echo "done in $(sh "$here/scripts/elapsed.sh" "$start") (log: $log)"
  else
    echo "FAILED"
    cat "$log" >&2
    echo "install-deps: apt-get failed (its output above is kept in $log)" >&2
    exit 1
  fi
else
  echo "Missing packages:$need$windows_need (install them, for example with sudo apt-get install$need$windows_need)" >&2
  exit 1
fi
