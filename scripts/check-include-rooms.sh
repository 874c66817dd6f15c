#!/bin/sh
# Fails when a file of the program includes a folder above its own. The folders
# stack up as kit <- state <- {index, rewrite, dups, log} <- run:
#   - nothing under kit/ includes outside kit/;
#   - nothing under state/ includes anything but kit/ and state/;
#   - nothing under index/, rewrite/, dups/ or log/ includes run/.
# Unit tests (x_test.cpp) sit above the whole program and may include any
# folder, test_support/ included, so they are not checked.
# Usage: check-include-rooms.sh [SOURCE_DIR]   (default: src beside this script)
set -u

src=${1:-$(dirname "$0")/../src}
if [ ! -d "$src/kit" ] || [ ! -d "$src/state" ]; then
  echo "check-include-rooms: no kit/ and state/ under $src" >&2
  exit 2
fi

# The quoted includes of a folder's program files, as "file:line:#include ...".
includes() {
  find "$src/$1" -type f \( -name '*.cpp' -o -name '*.h' \) \
    ! -name '*_test.cpp' ! -name '*_fuzz.cpp' -exec grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' {} +
}

bad=$(mktemp)
trap 'rm -f "$bad"' EXIT

includes kit | grep -v '#[[:space:]]*include[[:space:]]*"kit/' >>"$bad"
includes state | grep -Ev '#[[:space:]]*include[[:space:]]*"(kit|state)/' >>"$bad"
for room in index rewrite dups log; do
  includes "$room" | grep -E '#[[:space:]]*include[[:space:]]*"run/' >>"$bad"
done

if [ -s "$bad" ]; then
  echo "Includes that point up (kit <- state <- index, rewrite, dups, log <- run):"
  sed "s|^$src/||" "$bad"
  exit 1
fi
echo "check-include-rooms: every include points down"
