#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
set -e
need=""
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v tmux >/dev/null 2>&1 || need="$need tmux"
command -v clang++ >/dev/null 2>&1 || need="$need clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 || need="$need libclang-rt-dev"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
[ -f /usr/include/ncursesw/curses.h ] || [ -f /usr/include/ncurses.h ] || need="$need libncurses-dev"
# The Windows program: the MinGW-w64 cross compiler, and Wine to test it
# (installed without the recommended packages, which a console program needs none of).
windows_need=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
  windows_need="$windows_need g++-mingw-w64-x86-64-posix"
command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ] || windows_need="$windows_need wine64"
[ -z "$need$windows_need" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$need$windows_need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  [ -z "$need" ] || apt-get install -y -qq $need
  [ -z "$windows_need" ] || apt-get install -y -qq --no-install-recommends $windows_need
else
  echo "Missing packages:$need$windows_need (install them, for example with apt-get install$need$windows_need)" >&2
  exit 1
fi
