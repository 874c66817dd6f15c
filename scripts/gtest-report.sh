#!/bin/sh
# Reads what GoogleTest programs printed (CTest's Testing/Temporary/LastTest.log, or the logs
# of test programs run directly) and tells:
#   sh scripts/gtest-report.sh skipped LOG...   every skipped test once, grouped by the reason
#                                               its GTEST_SKIP gave (nothing when none was)
#   sh scripts/gtest-report.sh failed LOG...    what each failed test printed, from its
#                                               "[ RUN ]" line to its "[ FAILED ]" line
set -u
mode=${1:?usage: sh scripts/gtest-report.sh skipped|failed LOG...}
shift
case "$mode" in
  skipped)
    awk '
      /^\[ RUN      \] / { test = substr($0, 14); reason = ""; inreason = 0; next }
      test != "" && /: Skipped$/ { inreason = 1; next }
      index($0, "[  SKIPPED ] " test " (") == 1 {
        if (reason == "") reason = "no reason given"
        if (!(test in seen)) {
          seen[test] = 1
          if (!(reason in count)) order[++reasons] = reason
          count[reason]++
          names[reason] = names[reason] (count[reason] > 1 ? ", " : "") test
          total++
        }
        test = ""; inreason = 0; next
      }
      inreason { line = $0; sub(/[ \t\r]+$/, "", line)
                 if (line != "") reason = reason (reason == "" ? "" : " ") line; next }
      END {
        if (total == 0) exit
        printf "skipped %d test%s:\n", total, total == 1 ? "" : "s"
        for (i = 1; i <= reasons; i++)
          printf "  - %s (%d): %s\n", order[i], count[order[i]], names[order[i]]
      }' "$@"
    ;;
  failed)
    awk '
      /^\[ RUN      \] / { test = substr($0, 14); block = $0; next }
      test != "" { block = block "\n" $0 }
      test != "" && index($0, "[  FAILED  ] " test) == 1 { print block; print ""; test = "" }
      test != "" && index($0, "[       OK ] " test " (") == 1 { test = "" }
      test != "" && index($0, "[  SKIPPED ] " test " (") == 1 { test = "" }' "$@"
    ;;
  *) echo "usage: sh scripts/gtest-report.sh skipped|failed LOG..." >&2; exit 2 ;;
esac
