#!/bin/sh
# make install: installs the stripped program, torvanel-preview, the man pages, the bash
# completion and the documentation into PREFIX (under DESTDIR when that is set), and notes in
# BUILD_DIR/installed/ what make uninstall PREFIX=... is to remove: the files, and the
# directories that did not exist before (PREFIX and those above it included).
#   sh scripts/install.sh BUILD_DIR PREFIX
set -eu
build=${1:?usage: sh scripts/install.sh BUILD_DIR PREFIX}
prefix=${2:?usage: sh scripts/install.sh BUILD_DIR PREFIX}
. "$(dirname "$0")/install-record.sh"

# What an install puts where, learnt from an install into a scratch directory.
stage=$(mktemp -d "${TMPDIR:-/tmp}/torvanel-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR= cmake --install "$build" --prefix "$stage" >/dev/null

record=$(record_of "$build" "$root")
mkdir -p "$(dirname "$record")"
{
  [ -f "$record" ] && grep -v '^#' "$record"
  (cd "$stage" && find . ! -type d) | cut -c 3- | while IFS= read -r f; do echo "file $root/$f"; done
  # The directories that the install is about to create: PREFIX and those above it that do not
  # exist, then those below it.
  d=$root
  while [ "$d" != / ] && [ -n "$d" ] && [ ! -e "$d" ]; do
    echo "dir $d"
    d=$(dirname "$d")
  done
  (cd "$stage" && find . -mindepth 1 -type d) | cut -c 3- | while IFS= read -r sub; do
    [ -e "$root/$sub" ] || echo "dir $root/$sub"
  done
} | LC_ALL=C sort -u >"$record.new"
{ echo "# make install PREFIX=$prefix${DESTDIR:+ DESTDIR=$DESTDIR}"; cat "$record.new"; } >"$record"
rm -f "$record.new"

cmake --install "$build" --prefix "$prefix" --strip
