#!/usr/bin/env bash
# Runs a fuzz target, or every one in turn, for as long as asked; fails on any finding.
#
#   fuzz/run.sh [--build DIR] TARGET|all [SECONDS] [libFuzzer options...]
#
# TARGET is a name under fuzz/corpus (frames, sequencer, ...). The seeds in fuzz/corpus/TARGET
# start each run; what the run adds stays in a temporary folder. A finding is kept as
# DIR/fuzz-findings/TARGET-crash-... and reproduced by running the target on that file.
# SECONDS defaults to 60; extra options (e.g. -runs=10000000) go to libFuzzer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=build/fuzz
if [[ ${1:-} == --build ]]; then
  build=$2
  shift 2
fi
target=${1:?usage: fuzz/run.sh [--build DIR] TARGET|all [SECONDS] [libFuzzer options...]}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))

if [[ $target == all ]]; then
  # The targets run side by side, one a core; each prints one line, or its finding. xargs fails
  # when any of them does.
  for corpus in "$here"/corpus/*/; do basename "$corpus"; done |
    xargs -P "$(nproc)" -I{} "$0" --build "$build" {} "$seconds" "$@"
  exit 0
fi

program="$build/fuzz/fuzz_$target"
if [[ ! -x $program ]]; then
  echo "fuzz/run.sh: no target $program (build the fuzz preset first)" >&2
  exit 2
fi
# Longer inputs only slow the search down: a reply frame, a script or a document fits in these.
case $target in
  sequencer | config_json | settings) max_len=4096 ;;
  *) max_len=1024 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/corpus/$target"/* "$work/"
findings="$build/fuzz-findings"
mkdir -p "$findings"
log="$work/log"
status=0
"$program" -artifact_prefix="$findings/$target-" -max_total_time="$seconds" -max_len="$max_len" \
  -print_final_stats=1 "$@" "$work" >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
if [[ $status -ne 0 ]]; then
  grep -v '^#' "$log" | tail -40 >&2
  echo "fuzz $target: FINDING after ${runs:-?} executions (kept in $findings)" >&2
  exit 1
fi
echo "fuzz $target: ${runs:-?} executions in ${took:-$seconds} s, no finding"
