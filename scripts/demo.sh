#!/bin/sh
# Runs the program on a scratch copy of the bundled demo help tree.
set -e
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvanel-demo.XXXXXX")
cp -R examples/. "$scratch"
cd "$scratch"
echo "Demo tree copied to $scratch"
set +e
"$bin" DEMO.TXT MANUAL.IDX /L /D /T
code=$?
set -e
echo
echo "Exit code $code. Files in $scratch:"
ls -l
exit $code
