#!/bin/sh
# make uninstall: removes what make install put into PREFIX (under DESTDIR when that is set),
# then each directory that the install created, when it is empty.
#   sh scripts/uninstall.sh BUILD_DIR PREFIX
set -eu
build=${1:?usage: sh scripts/uninstall.sh BUILD_DIR PREFIX}
prefix=${2:?usage: sh scripts/uninstall.sh BUILD_DIR PREFIX}
. "$(dirname "$0")/install-record.sh"

record=$(record_of "$build" "$root")
if [ ! -f "$record" ]; then
  echo "Nothing to uninstall: $build holds no record of a make install into $root."
  exit 0
fi
grep '^file ' "$record" | cut -c 6- | while IFS= read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    rm -f -- "$f"
    echo "removed $f"
  fi
done
# The deepest first: a directory sorts after the one that holds it.
grep '^dir ' "$record" | cut -c 5- | LC_ALL=C sort -r | while IFS= read -r d; do
  [ -d "$d" ] && rmdir -- "$d" 2>/dev/null && echo "removed directory $d"
  :
done
rm -f -- "$record"
rmdir -- "$build/installed" 2>/dev/null || :
