#!/usr/bin/env bash
# Makes, once per machine, the SQLite amalgamation (sqlite3.c and sqlite3.h) that the Windows
# build of ethconf-cli compiles in: from Debian's own sqlite3 source package, the same version
# as the host's libsqlite3-dev, fetched and checked by apt as any source package is. Debian ships
# no Windows build of SQLite; its source tree makes the amalgamation with its own tools (tclsh).
#
# The files land in ${XDG_CACHE_HOME:-~/.cache}/ethconf/sqlite-<version>-amalgamation/, which
# appears only when both are whole, so every clone on the machine shares them.
#
# Usage: scripts/sqlite-windows-source.sh [--print]
#   prints the folder on its last line; --print prints it (status 1 when it is not made) without
#   making anything.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian-source.sh

say() { echo "sqlite-windows-source: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null) ||
  fail "libsqlite3-dev is not installed (scripts/setup.sh installs it)"
[ -n "$version" ] || fail "libsqlite3-dev is not installed (scripts/setup.sh installs it)"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/ethconf
folder=$cache/sqlite-${version//[^A-Za-z0-9.]/_}-amalgamation

if [ -f "$folder/sqlite3.c" ] && [ -f "$folder/sqlite3.h" ]; then
  echo "$folder"
  exit 0
fi
if [ "${1:-}" = "--print" ]; then
  echo "$folder"
  exit 1
fi
command -v tclsh >/dev/null 2>&1 || fail "tclsh is missing (scripts/setup.sh installs tcl)"

mkdir -p "$cache"
work=$(mktemp -d "$cache/.sqlite-work-XXXXXX")
log=$cache/sqlite-windows-source.log
: >"$log"
trap 'status=$?; rm -rf "$work"; [ $status = 0 ] || { tail -n 20 "$log" >&2; }' EXIT

say "fetching the source of sqlite3 $version"
fetch_debian_source sqlite3 "$version" "$work" "$log" ||
  fail "apt-get source sqlite3=$version failed"
src=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
[ -n "$src" ] && [ -x "$src/configure" ] || fail "the unpacked source has no configure script"
say "making the amalgamation"
(cd "$src" && ./configure --disable-tcl >>"$log" 2>&1 && make sqlite3.c >>"$log" 2>&1) ||
  fail "making sqlite3.c failed"
staging=$work/out
mkdir -p "$staging"
cp "$src/sqlite3.c" "$src/sqlite3.h" "$staging/"
rm -rf "$folder"
mv "$staging" "$folder"
say "ready: $folder"
echo "$folder"
