#!/usr/bin/env bash
# The Windows build under wine, one job after another in one throw-away prefix, headless:
#   wine/test-binaries.sh    the test binaries, against module simulators on COM ports
#   wine/chain-bench.sh      a short run of the chain benchmark
#   wine/cli-checks.sh       ethconf-cli.exe copied alone into the prefix
#   wine/installer-checks.sh the installer, in a prefix of its own
# The prefix and the simulators are set up by wine/prefix.sh, as for scripts/screenshot-windows.sh.
#
# Usage: scripts/wine-tests.sh [SIMULATOR]   (default build/dev/tools/sim/ethconf-sim)
# Needs the windows preset built.
set -euo pipefail
cd "$(dirname "$0")/.."

sim_program=$(realpath "${1:-build/dev/tools/sim/ethconf-sim}")
cli_built=build/windows/tools/cli/ethconf-cli.exe

started=$(date +%s%N)
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ethconf-wine.XXXXXX")
export DISPLAY=
source scripts/wine/prefix.sh
# Wine reads the program's arguments and file names in the Unix locale's character set: without
# the locale on this machine that is ASCII, and every letter beyond it is lost on the way in.
# The two locales of the tests are compiled into a folder of this run (no root, no change to
# the system); C.UTF-8 is built in.
export LOCPATH=$work/locale
mkdir "$LOCPATH"
for locale in pl_PL en_US; do
  localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" >/dev/null 2>&1 ||
    { echo "cannot compile the locale $locale.UTF-8" >&2; exit 1; }
done

cleanup() {
  end_simulators
  declare -F end_broker_simulators >/dev/null && end_broker_simulators
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
checks=0
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}

echo "--- wine prefix"
make_wine_prefix
echo "prefix ready after $(elapsed)"

source scripts/wine/test-binaries.sh
source scripts/wine/chain-bench.sh
source scripts/wine/cli-checks.sh
source scripts/wine/installer-checks.sh

echo "ethconf-cli.exe and the installer: $((checks - failures)) of $checks checks passed"
echo "wine part done after $(elapsed)"
if [ "$ctest_ok" != 1 ] || [ "$bench_ok" != 1 ] || [ "$failures" != 0 ]; then
  exit 1
fi
