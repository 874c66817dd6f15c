# Sourced by install.sh and uninstall.sh: the absolute PREFIX, the directory the files go to
# (DESTDIR and PREFIX), and the file in BUILD_DIR/installed/ that notes an install there.
case "$prefix" in
  /*) ;;
  *) prefix=$(pwd)/$prefix ;;
esac
while [ "$prefix" != / ] && [ "${prefix%/}" != "$prefix" ]; do prefix=${prefix%/}; done
root=${DESTDIR:-}$prefix

record_of() { # record_of BUILD_DIR ROOT
  echo "$1/installed/$(printf '%s' "$2" | cksum | cut -d ' ' -f 1).txt"
}
