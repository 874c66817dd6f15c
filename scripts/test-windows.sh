#!/bin/sh
# Runs the end-to-end tests once more on the Windows program, under Wine:
#   sh scripts/test-windows.sh BUILD_DIR PATH/TO/torvanel.exe
# BUILD_DIR holds the native torvanel_e2e_tests. The tests run the program
# through a wrapper that starts it under wine64 in a Wine prefix of its own
# (beside torvanel.exe). When Wine cannot run, this says why and fails.
set -u
build=${1:?usage: sh scripts/test-windows.sh BUILD_DIR TORVANEL_EXE}
exe=${2:?usage: sh scripts/test-windows.sh BUILD_DIR TORVANEL_EXE}

fail() {
  echo "test-windows: FAILED: $*" >&2
  exit 1
}

[ -x "$build/torvanel_e2e_tests" ] || fail "no test binary $build/torvanel_e2e_tests (make build first)"
[ -f "$exe" ] || fail "no Windows program $exe (make windows first)"
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
out=$(dirname "$exe")

# The exe as users get it (stripped, its version and manifest, system DLLs only) and its zip.
sh "$(dirname "$0")/check-windows-package.sh" "$exe" || fail "torvanel.exe or its zip is not as users get them"

wine=$(command -v wine64 2>/dev/null || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || fail "wine64 is not installed, so torvanel.exe cannot be tested (make deps, or apt-get install wine64)"
wineserver=$(command -v wineserver 2>/dev/null || true)
[ -n "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver ] || wineserver=/usr/lib/wine/wineserver

export WINEPREFIX="$out/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: preparing the Wine prefix $WINEPREFIX (wineboot -i; the first time takes a while)"
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i </dev/null >"$out/wineboot.log" 2>&1 ||
    { cat "$out/wineboot.log" >&2; fail "wineboot -i failed: Wine cannot run here"; }
fi
# One Wine server for the whole run, so that each run of the program starts
# quickly, and Wine's own background processes started now with their output
# in a file: started by a test's run, they would keep its output pipe open.
if [ -n "$wineserver" ]; then
  "$wineserver" -p
  trap '"$wineserver" -k >/dev/null 2>&1' EXIT
fi
"$wine" wineboot </dev/null >"$out/wineboot.log" 2>&1 ||
  { cat "$out/wineboot.log" >&2; fail "wineboot failed: Wine cannot run here"; }

# Writes the script $1 that runs the Windows program $2 under Wine in this prefix.
wine_wrapper() {
  cat >"$1" <<WRAPPER
#!/bin/sh
# Runs $(basename "$2") under Wine, for the tests.
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
exec '$wine' '$2' "\$@"
WRAPPER
  chmod +x "$1"
}

wrapper="$out/torvanel-wine"
wine_wrapper "$wrapper" "$exe"

# The tests' holder of files and directory mutexes, a Windows program of its own.
cmake --build "$out" --target torvanel_test_hold >"$out/hold-build.log" 2>&1 ||
  { cat "$out/hold-build.log" >&2; fail "the tests' holder torvanel_test_hold.exe did not build"; }
holder="$out/torvanel-hold-wine"
wine_wrapper "$holder" "$out/torvanel_test_hold.exe"
export TORVANEL_TEST_HOLD="$holder"

# A first run must work at all, or every test would fail for the same reason.
probe=$("$wrapper" </dev/null 2>&1)
code=$?
[ "$code" = 1 ] && echo "$probe" | grep -q "Syntax:  TORVANEL topfile indexfile" ||
  { echo "$probe" >&2; fail "torvanel.exe did not run under Wine (exit code $code)"; }

# Every end-to-end test runs on the Windows program, except these, and why:
#   FaultsSignals.*                 POSIX signals (SIGTERM, SIGHUP, SIGINT); on Windows Ctrl-C is a
#                                   key and the console's close events end the run
#   FaultsMemory.*                  an address-space limit (RLIMIT_AS), which Wine itself does not fit in
#   FaultsEveryOperation.*          runs the program's code inside the test process, not torvanel.exe
#   FaultsReadOnly.TheUnprivilegedUserReallyMeetsPermissionBits,
#   ReplacedFiles.AFileTheUserMayNotWriteIsAccessDeniedAndKept
#                                   permission bits for a user without privileges; Windows has the
#                                   read-only attribute instead, which every user meets
#   Faults/FaultsReadOnly.*/HelpDirectory, */CurrentDirectory
#                                   a directory without write permission; Windows has no read-only
#                                   directories (the attribute does not stop writes)
#   OwnFilesMode.*                  POSIX file modes (0600 work files)
#   ReplacedFiles.KeepTheirOwnerAndGroup, ReplacedFiles.KeepTheirExtendedAttributesAndAcls
#                                   POSIX owners, extended attributes and ACLs (Windows keeps its
#                                   access lists in security descriptors)
#   ReplacedFiles.ALinkNamedAsAHelpSourceStaysAndItsTargetIsRewritten, OwnFiles/OwnFilesPlanted.*Link,
#   Owners/ReplacedFilesRootLink.*, Spellings/FaultsIncludedNewxrefs.*/ThroughALink
#                                   symbolic links: Wine shows a host link as the file it leads to
#                                   (no reparse point) and cannot make a link of its own
#   OwnFiles/OwnFilesSpecialNewTopics.*/NamedPipe, */Socket
#                                   named pipes and sockets in a directory: Windows has none (Wine
#                                   reports a host FIFO or socket as a file it cannot read)
#   OwnFilesLock.ARunWhileTheDirectoryIsLockedEndsAtOnceAndTouchesNothing
#                                   holds the directory with flock(2), which the Windows lock (a
#                                   named mutex for the directory) does not see; the lock between
#                                   two runs is OwnFilesLock.ASecondRunCannotDisturbARunInProgress
#   Preview.*, Names/PreviewRefuses.*
#                                   torvanel-preview is a POSIX shell tool beside the Linux program
#   TerminalTest.*, Signals/*, Terminals/*, Reports/TerminalErrorStream.*
#                                   the POSIX terminal (curses, stty, alternate screen, signals);
#                                   the Windows console has WindowsConsole.* and
#                                   Reports/WindowsConsoleErrorStream.* instead
exclude='FaultsSignals.*:FaultsMemory.*:FaultsEveryOperation.*:*/FaultsEveryOperation.*'
exclude="$exclude:FaultsReadOnly.TheUnprivilegedUserReallyMeetsPermissionBits"
exclude="$exclude:ReplacedFiles.AFileTheUserMayNotWriteIsAccessDeniedAndKept"
exclude="$exclude:Faults/FaultsReadOnly.*/HelpDirectory:Faults/FaultsReadOnly.*/CurrentDirectory"
exclude="$exclude:OwnFilesMode.*:ReplacedFiles.KeepTheirOwnerAndGroup"
exclude="$exclude:ReplacedFiles.KeepTheirExtendedAttributesAndAcls"
exclude="$exclude:ReplacedFiles.ALinkNamedAsAHelpSourceStaysAndItsTargetIsRewritten"
exclude="$exclude:OwnFiles/OwnFilesPlanted.*Link"
exclude="$exclude:Owners/ReplacedFilesRootLink.*:Spellings/FaultsIncludedNewxrefs.*/ThroughALink"
exclude="$exclude:OwnFiles/OwnFilesSpecialNewTopics.*/NamedPipe:OwnFiles/OwnFilesSpecialNewTopics.*/Socket"
exclude="$exclude:OwnFilesLock.ARunWhileTheDirectoryIsLockedEndsAtOnceAndTouchesNothing"
exclude="$exclude:Preview.*:Names/PreviewRefuses.*"
exclude="$exclude:TerminalTest.*:Signals/*:Terminals/*:Reports/TerminalErrorStream.*"

# The tests run in shards (GoogleTest's sharding), JOBS of them at once, all in the one Wine
# prefix and under the one Wine server; each shard's output goes to a log of its own. Four
# shards a job, so that a shard that holds one of the long tests does not hold up the rest.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
shards=$((jobs * 4))
logs=$out/e2e-logs
rm -rf "$logs"
mkdir -p "$logs"
echo "test-windows: the end-to-end tests on $exe under $wine, $jobs at once (logs: $logs)"
failed=0
seq 0 $((shards - 1)) | GTEST_TOTAL_SHARDS=$shards TORVANEL_TEST_BINARY="$wrapper" \
  TORVANEL_TEST_SYSTEM=windows xargs -P "$jobs" -I '{}' sh -c \
  'GTEST_SHARD_INDEX=$1 exec "$2" --gtest_filter="$3" </dev/null >"$4/shard-$1.log" 2>&1' \
  sh '{}' "$build/torvanel_e2e_tests" "-$exclude" "$logs" || failed=1
report=$(dirname "$0")/gtest-report.sh
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$logs"/shard-*.log |
  awk '{ n += $1 } END { print n + 0 }')
sh "$report" skipped "$logs"/shard-*.log
if [ "$failed" != 0 ]; then
  # Under load a Wine start now and then ends at once with nothing said (exit code 1, no
  # output). The failed tests run once more, one at a time; a test that fails again fails
  # the stage, and one that passes alone is named.
  again=$(grep -h '^\[  FAILED  \] ' "$logs"/shard-*.log | grep -v -e ', listed below:$' |
    sed -e 's/^\[  FAILED  \] //' -e 's/,.*$//' -e 's/ (.*$//' | sort -u | paste -sd: -)
  if [ -n "$again" ] && TORVANEL_TEST_BINARY="$wrapper" TORVANEL_TEST_SYSTEM=windows \
    "$build/torvanel_e2e_tests" --gtest_filter="$again" </dev/null >"$logs/again.log" 2>&1; then
    echo "test-windows: failed side by side and passed alone (a Wine start that ended at once): $again"
  else
    sh "$report" failed "$logs"/shard-*.log >&2
    grep -h '^\[  FAILED  \] ' "$logs"/shard-*.log | grep -v -e ' ms)$' -e ', listed below:$' | sort -u >&2
    fail "end-to-end tests of torvanel.exe under Wine ($passed passed; the shards' output: $logs)"
  fi
fi
echo "test-windows: $passed tests passed"
