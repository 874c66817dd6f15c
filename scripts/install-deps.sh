#!/bin/sh
# Installs the Debian packages that are missing:
#   sh scripts/install-deps.sh program   what the program alone needs (make demo, make install):
#                                        a C++ compiler, CMake, Ninja, the ncurses headers
#   sh scripts/install-deps.sh           all of that and what the tests need (make test):
#                                        GoogleTest, tmux, clang and its fuzzer runtime
set -e
what=${1:-all}
case "$what" in
  program | all) ;;
  *) echo "usage: sh scripts/install-deps.sh [program|all]" >&2; exit 2 ;;
esac
need=""
command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
[ -f /usr/include/ncursesw/curses.h ] || [ -f /usr/include/ncurses.h ] || need="$need libncurses-dev"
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
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $need
else
  echo "Missing packages:$need (install them, for example with sudo apt-get install$need)" >&2
  exit 1
fi
