# Sourced by the scripts that run the Windows build under wine: a throw-away wine prefix in the
# caller's folder, and module simulators whose pseudo-terminals are the prefix's COM ports.
#
# The caller sets `work` (its own folder, which it removes at the end) and `sim_program` (the
# simulator to start) before sourcing, and calls end_simulators and `wineserver -k` on its way
# out. DISPLAY is the caller's: empty for a headless run.

export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono and no Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The simulators' port links go to a folder of this run.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The programs run as on a Polish Windows, whose ANSI code page (1250) the tests expect. Wine takes
# the locale's name alone; it is set only for the Windows programs (the test preset does the
# same), so the shell here never tries to load it.
wine_locale=pl_PL.UTF-8

# A path of this machine as the wine programs see it, through the drive Z:.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# Makes the prefix WINEPREFIX names. One server for the whole run, started first: the registry's
# HARDWARE branch (the port list) lives only as long as the server does, and every program starts
# faster. Its output must not hold a pipe of ours open.
make_wine_prefix() {
  mkdir "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i >>"$work/wineboot.log" 2>&1
}

sim_pids=()

# Waits for a simulator to print its pseudo-terminal ("PORT DEVICE") into the given file and
# prints the device; fails after about ten seconds.
simulator_device() {
  local device=""
  for _ in $(seq 200); do
    device=$(awk '{print $2}' "$1")
    [ -n "$device" ] && break
    sleep 0.05
  done
  [ -n "$device" ] && echo "$device"
}

# start_simulator PORT [OPTION...]: starts a simulator with the given options and maps COM<PORT>
# of the prefix to its pseudo-terminal.
start_simulator() {
  local port=$1 device
  shift
  : >"$work/sim$port.out"
  "$sim_program" --port "$port" "$@" >>"$work/sim$port.out" 2>"$work/sim$port.err" &
  sim_pids+=($!)
  if ! device=$(simulator_device "$work/sim$port.out"); then
    echo "simulator for COM$port did not start:" >&2
    cat "$work/sim$port.err" >&2
    exit 1
  fi
  ln -sfn "$device" "$WINEPREFIX/dosdevices/com$port"
}

# Ends the simulators start_simulator started, by their ids.
end_simulators() {
  local pid
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
