#!/usr/bin/env bash
# Builds, once per machine, the static Qt 6 kit for 64-bit Windows that ethconf.exe and its tests
# link: Debian's own qt6-base source (the same version as the host's qt6-base-dev), fetched and
# checked by apt as any source package is, cross-compiled with mingw-w64 (POSIX threads), with
# the host's Qt tools (moc, rcc, uic) serving the build.
#
# The kit lands in ${XDG_CACHE_HOME:-~/.cache}/ethconf/, in a folder named after the Qt version
# and a digest of the recipe below, so every clone on the machine shares it and a changed recipe
# builds a new one. The folder appears only when the kit is whole: the build installs beside it
# and renames at the end, so a failed or stopped run leaves nothing a later run would take.
#
# Usage: scripts/qt-windows-kit.sh [--print]
#   prints the kit's folder on its last line; --print prints it (status 1 when it is not built)
#   without building anything.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian-source.sh

say() { echo "qt-windows-kit: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) ||
  fail "qt6-base-dev is not installed (scripts/setup.sh installs it)"
[ -n "$qt_version" ] || fail "qt6-base-dev is not installed (scripts/setup.sh installs it)"

# Only what the window and its tests need: Core, Gui, Widgets, Test, the windows, offscreen and
# minimal platforms and the windowsvista style. Everything else is switched off, so the build
# compiles about half of qtbase. Debian's repack has no wintab headers, so tablet events go too.
# Direct2D stays: Qt compiles its DirectWrite font database, which the windows platform uses,
# only together with it.
configure_options=(
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -qt-host-path /usr -release -static -static-runtime
  -nomake tests -nomake examples -nomake benchmarks -nomake manual-tests -nomake minimal-static-tests
  -no-opengl -no-dbus -no-icu -no-vulkan
  -qt-zlib -qt-libpng -no-libjpeg -qt-freetype -qt-pcre -qt-harfbuzz -qt-doubleconversion
  -no-feature-sql -no-feature-network -no-feature-xml -no-feature-concurrent
  -no-feature-printsupport -no-feature-tabletevent
  -no-feature-jpeg -no-feature-gif -no-feature-ico
  -no-feature-testlib_selfcover -no-feature-androiddeployqt -no-feature-macdeployqt
  -no-feature-windeployqt -no-feature-qmake
)

# The compilers for the kit. It stays apart from the project's own toolchain file so that a change
# there does not throw a one-hour kit away.
read -r -d '' toolchain <<'EOF' || true
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

compiler_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null) ||
  fail "x86_64-w64-mingw32-g++-posix is missing (scripts/setup.sh installs g++-mingw-w64-x86-64-posix)"
recipe_digest=$(printf '%s\n' "${configure_options[@]}" "$toolchain" "$compiler_version" |
  sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/ethconf
kit=$cache/qt-${qt_version//[^A-Za-z0-9.]/_}-windows-static-$recipe_digest

if [ -f "$kit/.complete" ]; then
  echo "$kit"
  exit 0
fi
if [ "${1:-}" = --print ]; then
  say "no kit at $kit"
  exit 1
fi

mkdir -p "$cache"
# One build at a time per kit: a second run waits for the first and then finds the kit made.
exec 9>"$kit.lock"
if ! flock -n 9; then
  say "another run is building the kit; waiting for it"
  flock 9
fi
if [ -f "$kit/.complete" ]; then
  echo "$kit"
  exit 0
fi

work=$kit.work
staging=$kit.partial
rm -rf "$work" "$staging" "$kit"
mkdir -p "$work"
log=$cache/qt-windows-kit.log
: >"$log"
started=$(date +%s)
elapsed() {
  local s=$(($(date +%s) - started))
  printf '%d min %02d s' $((s / 60)) $((s % 60))
}
cleanup() {
  local status=$?
  rm -rf "$work" "$staging"
  if [ "$status" != 0 ]; then
    say "failed after $(elapsed); the last lines of $log:"
    tail -n 30 "$log" >&2 || true
    say "nothing was kept; run again once the cause is fixed (ccache keeps what compiled)"
  fi
}
trap cleanup EXIT

say "fetching the source of qt6-base $qt_version"
fetch_debian_source qt6-base "$qt_version" "$work" "$log" ||
  fail "apt-get source qt6-base=$qt_version failed"
src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
[ -n "$src" ] && [ -x "$src/configure" ] || fail "the unpacked source has no configure script"
say "source ready after $(elapsed)"

printf '%s\n' "$toolchain" >"$work/toolchain.cmake"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
fi
mkdir -p "$work/build"
say "configuring"
(cd "$work/build" && "$src/configure" "${configure_options[@]}" -prefix "$staging" -- -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${launcher[@]}" >>"$log" 2>&1) ||
  fail "configure failed"
say "configured after $(elapsed); building"

# Progress: a line for every tenth of the steps.
set +e
cmake --build "$work/build" --parallel "$(nproc)" 2>&1 | tee -a "$log" |
  awk -v started="$started" '
    /^\[[0-9]+\/[0-9]+\]/ {
      split(substr($1, 2), n, /[\/\]]/)
      step = int(n[1] * 10 / n[2])
      if (step > shown) {
        shown = step
        "date +%s" | getline now; close("date +%s")
        printf "qt-windows-kit: %d of %d steps after %d min\n", n[1], n[2], (now - started) / 60 > "/dev/stderr"
      }
    }'
build_status=${PIPESTATUS[0]}
set -e
[ "$build_status" = 0 ] || fail "the build failed"

say "installing"
cmake --install "$work/build" >>"$log" 2>&1 || fail "the install failed"
for needed in lib/libQt6Widgets.a lib/libQt6Test.a plugins/platforms/libqwindows.a \
  plugins/platforms/libqoffscreen.a plugins/styles/libqwindowsvistastyle.a; do
  [ -f "$staging/$needed" ] || fail "the installed kit lacks $needed"
done
printf 'qt6-base %s\nrecipe %s\nbuilt %s in %s\n' "$qt_version" "$recipe_digest" "$(date -u +%FT%TZ)" \
  "$(elapsed)" >"$staging/.complete"
mv "$staging" "$kit"
say "kit ready after $(elapsed): $kit ($(du -sh "$kit" | cut -f1))"
echo "$kit"
