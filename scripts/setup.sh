#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running ethconf need, and any named as
# arguments, and only those that are missing. Safe to run again; asks nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build git ccache    # compiler and build tools
  qt6-base-dev qt6-translations-l10n   # the window, and Qt's own texts in the user's language
  nlohmann-json3-dev libcli11-dev      # ethconf-cli's JSON and command line
  gettext                              # ethconf-cli's message catalogues: msgfmt, xgettext
  libsqlite3-dev libpq-dev             # the station's record: SQLite, and PostgreSQL through libpq
  postgresql                           # a throw-away PostgreSQL server for the station's tests
  libgtest-dev libgmock-dev            # unit tests
  clang libclang-rt-14-dev             # libFuzzer and the sanitizer runtimes for clang
  xvfb xauth                           # a virtual display for the run command and screenshots
  fontconfig fonts-dejavu-core fonts-dejavu-extra  # the fonts the window and its tests draw with
  dpkg-dev file desktop-file-utils     # the Debian package: cpack's dependency search and checks
  lintian appstream                    # the Debian package: its policy checks, the AppStream entry
  ser2net                              # the serial device server the network port tests run
  g++-mingw-w64-x86-64-posix googletest  # the Windows cross build, and GoogleTest's sources for it
  wine wine64                          # the Windows tests, run headless
  locales                              # the Windows tests: the locales that carry their file names
  xz-utils                             # the Qt kit for Windows: Debian's qt6-base source, unpacked
  tcl                                  # SQLite for Windows: its source makes sqlite3.c with tclsh
  wixl msitools python3                # the Windows installer
)

# A caller may ask for more, such as the screenshot scripts' tools.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "ethconf: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "ethconf: cannot install ${missing[*]}: not root and sudo is not available." >&2
  echo "ethconf: ask an administrator to run: apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get update -qq ||
   ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "ethconf: installing ${missing[*]} failed; see the apt-get messages above." >&2
  exit 1
fi
