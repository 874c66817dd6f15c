#!/bin/sh
# Checks torvanel.exe as users get it and the zip beside it:
#   sh scripts/check-windows-package.sh PATH/TO/torvanel.exe
# The exe is stripped, carries the program's version (file and product version) and its
# manifest (long-path aware), and imports only DLLs of Windows itself; the zip
# torvanel-VERSION-win64.zip holds torvanel.exe, README.md and the demo tree (examples/).
set -u
exe=${1:?usage: sh scripts/check-windows-package.sh TORVANEL_EXE}
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(dirname "$exe")

fail() {
  echo "check-windows-package: FAILED: $*" >&2
  exit 1
}

objdump=$(command -v x86_64-w64-mingw32-objdump 2>/dev/null || true)
objcopy=$(command -v x86_64-w64-mingw32-objcopy 2>/dev/null || true)
[ -n "$objdump" ] && [ -n "$objcopy" ] ||
  fail "x86_64-w64-mingw32-objdump or -objcopy is missing (binutils-mingw-w64-x86-64)"
version=$(sed -n 's/.*kProgramVersion = "\([0-9]*\.[0-9]*\)".*/\1/p' "$here/src/state/program_version.h")
[ -n "$version" ] || fail "no version in src/state/program_version.h"

# Stripped: no symbol table and no debugging sections.
headers=$("$objdump" -h "$exe") || fail "$exe is no program objdump can read"
! echo "$headers" | grep -q '\.debug' || fail "$exe has debugging sections (not stripped)"
"$objdump" -t "$exe" | grep -q '^\[' && fail "$exe has a symbol table (not stripped)"

# Only DLLs that come with Windows.
system_dlls='^(kernel32|advapi32|user32|shell32|msvcrt|ntdll|ole32|shlwapi|gdi32|ws2_32|bcrypt|api-ms-win-.*)\.dll$'
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || fail "$exe imports no DLLs at all (objdump -p)"
others=$(echo "$dlls" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
[ -z "$others" ] || fail "$exe needs DLLs that Windows lacks: $others"

# The manifest (resource type 24) and the version (type 16), with the program's version as the
# file and product version, both in numbers and in words.
rsrc=$out/rsrc.bin
"$objcopy" -O binary --only-section=.rsrc "$exe" "$rsrc" && [ -s "$rsrc" ] ||
  fail "$exe has no resources (no version, no manifest)"
grep -q 'longPathAware[^<]*>true<' "$rsrc" || fail "$exe has no manifest that declares longPathAware"
grep -q 'supportedOS' "$rsrc" || fail "$exe's manifest names no supportedOS"
grep -q 'activeCodePage' "$rsrc" && fail "$exe's manifest sets a code page"
words=$(tr -d '\000' <"$rsrc")
for key in FileVersion ProductVersion; do
  echo "$words" | grep -aq "$key$version" || fail "$exe has no $key $version in its version resource"
done
major=${version%%.*}
minor=$(echo "${version#*.}" | sed 's/^0*\(.\)/\1/')
word() { printf '%02x %02x' $(($1 % 256)) $(($1 / 256)); }
numbers="$(word "$minor") $(word "$major") 00 00 00 00"
fixed="bd 04 ef fe 00 00 01 00 $numbers $numbers"
od -An -tx1 -v "$rsrc" | tr -s ' \n' '  ' | grep -q "$fixed" ||
  fail "$exe's version resource does not give $version ($major.$minor.0.0) as file and product version"
rm -f "$rsrc"

# The zip: one folder with the program, the README and the demo tree.
zip=$out/torvanel-$version-win64.zip
[ -f "$zip" ] || fail "no $zip (make windows makes it)"
listing=$(cmake -E tar tf "$zip" 2>&1) || fail "$zip cannot be read: $listing"
folder=torvanel-$version-win64
for name in torvanel.exe README.md $(cd "$here" && find examples -type f | sort); do
  echo "$listing" | grep -qx "$folder/$name" || fail "$zip lacks $folder/$name"
done
echo "check-windows-package: $(basename "$exe") ($(wc -c <"$exe") bytes, stripped; imports $(echo $dlls)) and $(basename "$zip") are as users get them"
