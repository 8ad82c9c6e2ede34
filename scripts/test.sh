#!/usr/bin/env bash
# Builds and runs every test: the developer build, the ASan+UBSan build, the ThreadSanitizer
# build of the serial link and end-to-end tests, the Windows build under wine, a short run of
# every fuzz target, a short fault soak against the simulator, and the Debian package built,
# unpacked and run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# With ccache a later run, in this clone or a fresh one, compiles only what changed.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  # Debug builds name their build folder in the objects; without this, a clone in another folder
  # would find none of them. A debugger then shows the first clone's folder, which is harmless.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi

jobs=$(nproc)
# Each stage's heading tells how far into the run it starts, so a slow stage shows itself.
started=$SECONDS
stage() { echo "=== $* [$(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s]"; }
for preset in dev asan tsan; do
  stage "${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  stage "${preset}: tests"
  ctest --preset "$preset" -j "$jobs"
done

# The Windows build (cross-compiled) and its tests under wine, against the dev build's simulator.
# The window links a static Qt kit built from Debian's source, once per machine.
stage "windows: the Qt kit"
ETHCONF_QT_KIT=$(scripts/qt-windows-kit.sh)
export ETHCONF_QT_KIT
# ethconf-cli.exe compiles SQLite in, from Debian's source, made once per machine.
ETHCONF_SQLITE_SOURCE=$(scripts/sqlite-windows-source.sh)
export ETHCONF_SQLITE_SOURCE
stage "windows: build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
stage "windows: tests under wine"
scripts/wine-tests.sh build/dev/tools/sim/ethconf-sim

stage "fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
stage "fuzz: run every target briefly"
fuzz/run.sh --build build/fuzz all "${FUZZ_SECONDS:-20}"

stage "soak: 100 chains with seeded faults against the simulator"
build/dev/tools/soak/ethconf-soak --chains 100 --seed "${SOAK_SEED:-1}" --tick-ms 100

stage "package: build, check and run from an unpacked copy"
scripts/check_package.sh
stage "all passed"
