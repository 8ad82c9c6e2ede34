#!/usr/bin/env bash
# What "ethconf-cli read" costs against the project's simulator:
#   - CPU time per read (the call's user and system time minus that of "ethconf-cli --help"), with
#     the line paced at 115200 bit/s byte by byte, in whole 62-byte pieces 1 ms apart as USB
#     adapters deliver them, and unpaced;
#   - wall time of one read of one module against one read of 8 and of 32 modules at once, paced
#     byte by byte, and of 1 and 32 modules in whole pieces; with the CPU time the 32 paced
#     simulators themselves spend meanwhile, which on a small machine sets the pace as well;
#   - the same 1 against 32 on a line paced at 115200 bit/s whose bytes reach the tool every
#     millisecond, as a USB adapter's latency timer hands them over: each simulator then wakes
#     once a millisecond instead of once a byte;
#   - wall time of a read whose module hangs up the line after 40 reply bytes.
# The paced simulators answer 1 ms after each request, like a module would.
#
#   bench/cli_parallel_read.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build/release, then build/dev; ROUNDS (default 5) runs of each; wall times
# are medians, CPU times means (the shell counts CPU in whole milliseconds).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [[ -z "$build" ]]; then
  for candidate in "$root/build/release" "$root/build/dev"; do
    if [[ -x "$candidate/tools/cli/ethconf-cli" ]]; then build=$candidate; break; fi
  done
fi
rounds=${2:-5}
cli="$build/tools/cli/ethconf-cli"
sim="$build/tools/sim/ethconf-sim"
for program in "$cli" "$sim"; do
  [[ -x "$program" ]] || { echo "missing $program: build ethconf-cli and ethconf-sim first" >&2; exit 2; }
done

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# Starts a simulator with the given options; its port ("COM<n>") is in $port once it is ready.
sims=0
port=
start_sim() {
  sims=$((sims + 1))
  local out="$runtime/sim$sims.out"
  "$sim" "$@" > "$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 200); do
    [[ -s "$out" ]] && break
    sleep 0.05
  done
  port=$(cut -d' ' -f1 "$out")
}

paced=()
for _ in $(seq 1 32); do
  start_sim --baud 115200 --turnaround-ms 1
  paced+=("$port")
done
usb=()
for _ in $(seq 1 32); do
  start_sim --baud 115200 --turnaround-ms 1 --deliver-ms 1
  usb+=("$port")
done
pieces=()
for _ in $(seq 1 32); do
  start_sim --turnaround-ms 1 --chunk 62 --gap-ms 1
  pieces+=("$port")
done
start_sim
unpaced=$port

# "wall_ms cpu_ms" of one call of the tool with the given arguments.
measure() {
  local TIMEFORMAT='%3R %3U %3S'
  local timing
  timing=$({ time "$cli" "$@" > /dev/null 2>&1; } 2>&1) || true
  awk '{ printf "%d %.3f\n", $1 * 1000, ($2 + $3) * 1000 }' <<< "$timing"
}
read_args() {
  local args=(read)
  for name in "$@"; do args+=(--port "$name"); done
  echo "${args[@]}"
}

# CPU time in milliseconds the processes with the given ids have used so far.
cpu_of_pids() {
  local ticks=0 pid fields
  for pid in "$@"; do
    read -ra fields < "/proc/$pid/stat"
    ticks=$((ticks + fields[13] + fields[14]))
  done
  echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mean() { awk '{ s += $1 } END { printf "%.2f", s / NR }'; }

# The kinds of run take turns, so a change in the machine's load weighs on all alike.
help_cpu=() paced_cpu=() pieces_cpu=() unpaced_cpu=() ones=() eights=() all=() hangups=()
piece_ones=() piece_all=() sims_cpu=() usb_ones=() usb_all=()
for _ in $(seq 1 "$rounds"); do
  help_cpu+=("$(measure --help | cut -d' ' -f2)")
  read -r wall cpu <<< "$(measure $(read_args "${paced[0]}"))"
  ones+=("$wall")
  paced_cpu+=("$cpu")
  read -r wall cpu <<< "$(measure $(read_args "${pieces[0]}"))"
  piece_ones+=("$wall")
  pieces_cpu+=("$cpu")
  unpaced_cpu+=("$(measure $(read_args "$unpaced") | cut -d' ' -f2)")
  eights+=("$(measure $(read_args "${paced[@]:0:8}") | cut -d' ' -f1)")
  before=$(cpu_of_pids "${pids[@]:0:32}")
  all+=("$(measure $(read_args "${paced[@]}") | cut -d' ' -f1)")
  sims_cpu+=($(($(cpu_of_pids "${pids[@]:0:32}") - before)))
  piece_all+=("$(measure $(read_args "${pieces[@]}") | cut -d' ' -f1)")
  usb_ones+=("$(measure $(read_args "${usb[0]}") | cut -d' ' -f1)")
  usb_all+=("$(measure $(read_args "${usb[@]}") | cut -d' ' -f1)")
  start_sim --baud 115200 --turnaround-ms 1 --hangup-after-bytes 40
  hangups+=("$(measure $(read_args "$port") | cut -d' ' -f1)")
done

base=$(printf '%s\n' "${help_cpu[@]}" | mean)
cpu_of() { printf '%s\n' "$@" | mean | awk -v b="$base" '{ printf "%.2f", $1 - b }'; }
one=$(printf '%s\n' "${ones[@]}" | median)
eight=$(printf '%s\n' "${eights[@]}" | median)
thirty_two=$(printf '%s\n' "${all[@]}" | median)
echo "CPU per read, minus --help (${base} ms), mean of $rounds:"
echo "  paced byte by byte:     $(cpu_of "${paced_cpu[@]}") ms"
echo "  62-byte pieces, 1 ms:   $(cpu_of "${pieces_cpu[@]}") ms"
echo "  unpaced:                $(cpu_of "${unpaced_cpu[@]}") ms"
echo "Wall time, median of $rounds:"
echo "  read, 1 module:         ${one} ms"
echo "  read, 8 modules:        ${eight} ms"
echo "  read, 32 modules:       ${thirty_two} ms"
awk -v a="$one" -v b="$eight" -v c="$thirty_two" \
  'BEGIN { printf "  ratio 8/1: %.2f, 32/1: %.2f\n", b / a, c / a }'
echo "  the 32 paced simulators' own CPU during that read: $(printf '%s\n' "${sims_cpu[@]}" | mean) ms"
piece_one=$(printf '%s\n' "${piece_ones[@]}" | median)
piece_thirty_two=$(printf '%s\n' "${piece_all[@]}" | median)
echo "  read in whole pieces, 1 module: ${piece_one} ms, 32 modules: ${piece_thirty_two} ms"
awk -v a="$piece_one" -v c="$piece_thirty_two" 'BEGIN { printf "  ratio 32/1 in pieces: %.2f\n", c / a }'
usb_one=$(printf '%s\n' "${usb_ones[@]}" | median)
usb_thirty_two=$(printf '%s\n' "${usb_all[@]}" | median)
echo "  paced, handed over every 1 ms, 1 module: ${usb_one} ms, 32 modules: ${usb_thirty_two} ms"
awk -v a="$usb_one" -v c="$usb_thirty_two" 'BEGIN { printf "  ratio 32/1 handed over every 1 ms: %.2f\n", c / a }'
echo "  read, module hangs up after 40 reply bytes: $(printf '%s\n' "${hangups[@]}" | median) ms"
