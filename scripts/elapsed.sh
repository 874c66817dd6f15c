#!/bin/sh
# Prints the time since START (seconds since the epoch, as date +%s gives) as "1 min 05 s".
#   sh scripts/elapsed.sh START
s=$(($(date +%s) - ${1:?usage: sh scripts/elapsed.sh START}))
if [ "$s" -ge 60 ]; then
  printf '%d min %02d s\n' $((s / 60)) $((s % 60))
else
  printf '%d s\n' "$s"
fi
