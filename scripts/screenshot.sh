#!/usr/bin/env bash
# Renders the window after a read of the simulated module into docs/window.png, on a
# virtual X display (Xvfb): starts ethconf-sim, opens the window with the simulator's port chosen
# in its settings file, presses "Odczyt konf. z urządzenia", answers the outcome box and grabs
# the window, the protocol trace pane (opened with Ctrl+T before the read), and the status bar with
# the tooltip that shows the whole of a text cut short. Then it chooses a network port whose
# server turns the connection away, presses the read again and grabs the "Błąd otwarcia portu!"
# box with its cause over the window. Last, on a 1366 x 768 screen, it grabs the whole screen with
# the window and the trace pane, which must lie wholly on it. The window is driven by small
# test-side programs, since ethconf reads no arguments.
#
# Usage: scripts/screenshot.sh [OUTPUT.png [TRACE.png [STATUS.png [OPEN-FAILURE.png [SMALL.png]]]]]
#        (default: docs/window.png, docs/trace.png, docs/status-bar-elided.png,
#        docs/open-failure.png and docs/trace-1366x768.png)
# BUILD_DIR selects the build folder (default: build/dev, configured with the dev preset).
set -euo pipefail
cd "$(dirname "$0")/.."

output=${1:-docs/window.png}
trace=${2:-docs/trace.png}
status=${3:-docs/status-bar-elided.png}
failure=${4:-docs/open-failure.png}
small=${5:-docs/trace-1366x768.png}
build=${BUILD_DIR:-build/dev}

scripts/setup.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset dev -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target ethconf-read-shot ethconf-open-failure-shot \
  ethconf-sim

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private port folder for the simulator and the window alike.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
coproc SIM { exec "$build/tools/sim/ethconf-sim"; }
sim_pid=$SIM_PID
if ! read -r -t 10 port _ <&"${SIM[0]}"; then
  echo "ethconf: the simulator did not start" >&2
  exit 1
fi
printf '[Main]\nComPort='\''COM %s'\''\n' "${port#COM}" > "$work/ethconf.ini"

mkdir -p "$(dirname "$output")" "$(dirname "$trace")" "$(dirname "$status")" \
  "$(dirname "$failure")" "$(dirname "$small")"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/tests/app/ethconf-read-shot" "$work" "$output" "$trace" "$status"
echo "ethconf: window after the read rendered to $output, its protocol trace to $trace," \
  "its status bar to $status"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" \
  "$build/tests/app/ethconf-read-shot" "$work" "$work/small-window.png" "$work/small-trace.png" - \
  "$small"
echo "ethconf: a 1366 x 768 screen with the window and its trace pane rendered to $small"

# COM 221 leads to a port on this machine that nothing listens on: the connection is refused.
closed=47001
while (exec 3<>"/dev/tcp/127.0.0.1/$closed") 2>/dev/null; do
  closed=$((closed + 1))
done
printf '[Ports]\nCOM 221=tcp://127.0.0.1:%s\n[Main]\nComPort='\''COM 221'\''\n' "$closed" \
  > "$work/ethconf.ini"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/tests/app/ethconf-open-failure-shot" "$work" "$failure"
echo "ethconf: the open-failure box rendered to $failure"
