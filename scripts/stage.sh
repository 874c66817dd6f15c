#!/bin/sh
# Runs one stage of make test between a line that names it and a line that says how long it
# took; the exit code is the stage's.
#   sh scripts/stage.sh TITLE COMMAND [ARGUMENT...]
set -u
title=${1:?usage: sh scripts/stage.sh TITLE COMMAND [ARGUMENT...]}
shift
echo "== $title =="
start=$(date +%s)
"$@"
code=$?
echo "== $title: $([ "$code" = 0 ] && echo passed || echo FAILED) in $(sh "$(dirname "$0")/elapsed.sh" "$start") =="
exit $code
