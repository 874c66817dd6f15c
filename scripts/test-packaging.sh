#!/bin/sh
# One stage of make test: the Debian package and make install / make uninstall.
#   sh scripts/test-packaging.sh BUILD_DIR
# 1. make deb; the package is unpacked into a scratch root (dpkg -x), its files and version are
#    checked, and the installed program runs the demo on a copy of the installed demo tree;
#    the installed torvanel-preview and bash completion are tried there too.
# 2. make install and make uninstall into scratch PREFIXes: the program is stripped, uninstall
#    removes the files and exactly the directories that the install created, and it works on
#    the PREFIX it is given.
set -u
build=${1:?usage: sh scripts/test-packaging.sh BUILD_DIR}
make=${MAKE:-make}
failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvanel-packaging.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
log=$build/packaging.log
: >"$log"

fail() {
  echo "test-packaging: FAILED: $*" >&2
  failures=$((failures + 1))
}
check() { # check WHAT COMMAND...: runs the command quietly; when it fails, says WHAT failed
  what=$1
  shift
  "$@" >>"$log" 2>&1 || fail "$what"
}
# The program with no controlling terminal, so that its console text goes to standard output.
run_headless() { setsid -w "$@" </dev/null; }
stripped() { ! readelf -S "$1" | grep -q '\.symtab'; }

# --- 1. the Debian package ---
if ! $make --no-print-directory deb BUILD="$build" >>"$log" 2>&1; then
  cat "$log" >&2
  echo "test-packaging: FAILED: make deb" >&2
  exit 1
fi
deb=$(ls "$build"/torvanel_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "test-packaging: FAILED: make deb made no $build/torvanel_*.deb" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "torvanel_${version}_${arch}.deb" ] || fail "the package's name $deb"
[ "$(dpkg-deb -f "$deb" Package)" = torvanel ] || fail "the package's name in its control file"
dpkg-deb -f "$deb" Depends | grep -q libncursesw || fail "the package's Depends lacks ncursesw"

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "test-packaging: FAILED: dpkg -x $deb" >&2; exit 1; }
doc=$root/usr/share/doc/torvanel
for f in usr/bin/torvanel usr/bin/torvanel-preview; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "the package has no program /$f"
done
for f in usr/share/man/man1/torvanel.1 usr/share/man/man1/torvanel-preview.1 \
    usr/share/bash-completion/completions/torvanel usr/share/doc/torvanel/README.md; do
  [ -f "$root/$f" ] || fail "the package has no /$f"
done
check "the package's demo tree differs from examples/" diff -r examples "$doc/examples"
stripped "$root/usr/bin/torvanel" || fail "the packaged program is not stripped"

# The one version: the package's is the usage screen's, and the man pages say the same.
usage=$("$root/usr/bin/torvanel" </dev/null 2>&1)
echo "$usage" | grep -q "^TORVANEL $version - " ||
  fail "the usage screen of the packaged program does not show version $version"
for page in torvanel.1 torvanel-preview.1; do
  grep -q "^\.TH .*\"TORVANEL $version\"" "$root/usr/share/man/man1/$page" ||
    fail "the man page $page does not say TORVANEL $version"
done

# The demo, by the installed program, on a copy of the installed demo tree.
demo=$scratch/demo
mkdir "$demo" && cp -R "$doc/examples/." "$demo" && chmod -R u+w "$demo"
(cd "$demo" && run_headless "$root/usr/bin/torvanel" DEMO.TXT MANUAL.IDX /L /D /T /N \
  >"$scratch/demo.out" 2>&1)
code=$?
cat "$scratch/demo.out" >>"$log"
[ "$code" = 0 ] || fail "the installed program's demo run ended with exit code $code"
grep -q "Cross referencing completed successfully" "$scratch/demo.out" ||
  fail "the demo run's report does not say it completed"
for f in NEWXREFS.TXT TORVANEL.DUP TORVANEL.LOG; do
  [ -f "$demo/$f" ] || fail "the demo run left no $f"
done
grep -q '^!INCLUDE NEWXREFS.TXT' "$demo/DEMO.TXT" 2>/dev/null ||
  fail "the demo run's DEMO.TXT does not include NEWXREFS.TXT"
grep -qF "$(printf 'Text Reference: \002Volume 1, page 2-014\002')" "$demo/SHAPES.TXT" 2>/dev/null ||
  fail "the demo run's SHAPES.TXT has no page reference"
grep -q '^!TOPIC 100 DONE' "$demo/NEWXREFS.TXT" 2>/dev/null &&
  grep -q '^!TOPIC 101 INIT' "$demo/NEWXREFS.TXT" ||
  fail "the demo run's NEWXREFS.TXT lacks the topics DONE and INIT"
cmp -s examples/MANUAL.IDX "$demo/MANUAL.IDX" || fail "the demo run changed MANUAL.IDX"
cmp -s examples/SHAPES.TXT "$doc/examples/SHAPES.TXT" || fail "the demo run changed the installed tree"

# The installed torvanel-preview finds the installed program beside it and changes nothing.
preview=$scratch/preview
mkdir "$preview" && cp -R "$doc/examples/." "$preview" && chmod -R u+w "$preview"
(cd "$preview" && env -u TORVANEL PATH=/usr/bin:/bin \
  setsid -w "$root/usr/bin/torvanel-preview" -s DEMO.TXT MANUAL.IDX </dev/null >"$scratch/preview.out" 2>&1)
code=$?
cat "$scratch/preview.out" >>"$log"
[ "$code" = 0 ] || fail "the installed torvanel-preview ended with exit code $code"
grep -q 'SHAPES.TXT' "$scratch/preview.out" && grep -q 'NEWXREFS.TXT' "$scratch/preview.out" ||
  fail "the installed torvanel-preview does not name SHAPES.TXT and NEWXREFS.TXT"
check "torvanel-preview changed the tree it previewed" diff -r "$doc/examples" "$preview"

# The installed bash completion: file names for the first two arguments, then the switches.
touch "$preview/with space.txt"
completions=$(cd "$preview" && bash -c '
  . "$1"
  complete_line() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _torvanel
    printf "%s|" "${COMPREPLY[@]}"; echo
  }
  complete_line torvanel DEM
  complete_line torvanel DEMO.TXT MAN
  complete_line torvanel DEMO.TXT MANUAL.IDX ""
  complete_line torvanel DEMO.TXT MANUAL.IDX /l /d /
  complete_line torvanel DEMO.TXT MANUAL.IDX /e /n
  complete_line torvanel with
' sh "$root/usr/share/bash-completion/completions/torvanel" 2>&1)
expected='DEMO.TXT|
MANUAL.IDX|
/D|/E|/L|/N|/T|
/E|/N|/T|
/N|
with space.txt|'
[ "$completions" = "$expected" ] || {
  fail "the bash completion offered other words"
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$completions" >&2
}

# --- 2. make install and make uninstall ---
install() { $make --no-print-directory install BUILD="$build" DESTDIR= PREFIX="$1" >>"$log" 2>&1; }
uninstall() { $make --no-print-directory uninstall BUILD="$build" DESTDIR= PREFIX="$1" >>"$log" 2>&1; }
installed_files='bin/torvanel bin/torvanel-preview share/man/man1/torvanel.1
  share/man/man1/torvanel-preview.1 share/bash-completion/completions/torvanel
  share/doc/torvanel/README.md share/doc/torvanel/examples/DEMO.TXT'

# Into a PREFIX that does not exist yet: all of it, and the directories above it, go again.
fresh=$scratch/fresh/opt/torvanel
check "make install PREFIX=$fresh" install "$fresh"
for f in $installed_files; do [ -f "$fresh/$f" ] || fail "make install put no $f in $fresh"; done
[ -x "$fresh/bin/torvanel" ] && stripped "$fresh/bin/torvanel" ||
  fail "make install did not install a stripped program"
"$fresh/bin/torvanel" </dev/null 2>&1 | grep -q "^TORVANEL $version - " ||
  fail "the program installed by make install does not run"
check "make uninstall PREFIX=$fresh" uninstall "$fresh"
[ ! -e "$scratch/fresh" ] || fail "make uninstall left $(cd "$scratch" && find fresh | head -n 5)"

# Into a PREFIX that holds other files: those, and the directories that were there, stay.
kept=$scratch/kept
mkdir -p "$kept/bin" "$kept/share/man/man1" "$kept/share/doc/other"
echo other >"$kept/share/man/man1/other.1"
check "make install PREFIX=$kept" install "$kept"
check "make uninstall PREFIX=$kept" uninstall "$kept"
left=$(cd "$kept" && find . | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = ". ./bin ./share ./share/doc ./share/doc/other ./share/man ./share/man/man1 ./share/man/man1/other.1 " ] ||
  fail "make uninstall left in $kept: $left"

# Two PREFIXes: make uninstall removes the one it is given, not the last one installed.
one=$scratch/one
two=$scratch/two
check "make install PREFIX=$one" install "$one"
check "make install PREFIX=$two" install "$two"
check "make uninstall PREFIX=$one" uninstall "$one"
[ ! -e "$one" ] || fail "make uninstall PREFIX=$one left $one"
for f in $installed_files; do [ -f "$two/$f" ] || fail "make uninstall PREFIX=$one removed $two/$f"; done
check "make uninstall PREFIX=$two" uninstall "$two"
[ ! -e "$two" ] || fail "make uninstall PREFIX=$two left $two"

# Under a DESTDIR, as a package build does it.
dest=$scratch/dest
check "make install DESTDIR=$dest PREFIX=/usr" \
  $make --no-print-directory install BUILD="$build" DESTDIR="$dest" PREFIX=/usr
for f in $installed_files; do [ -f "$dest/usr/$f" ] || fail "make install DESTDIR=$dest put no /usr/$f"; done
check "make uninstall DESTDIR=$dest PREFIX=/usr" \
  $make --no-print-directory uninstall BUILD="$build" DESTDIR="$dest" PREFIX=/usr
[ ! -e "$dest" ] || fail "make uninstall DESTDIR=$dest left $dest"

if [ "$failures" != 0 ]; then
  echo "test-packaging: $failures check(s) failed (all output: $log)" >&2
  exit 1
fi
echo "test-packaging: $(basename "$deb") and make install / make uninstall passed"
