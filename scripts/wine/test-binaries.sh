# Sourced by scripts/wine-tests.sh: the Windows test binaries under ctest, against simulators on
# COM7 and COM8 and on the ports the window tests ask for. Sets ctest_ok.

# The window tests ask for simulators as they go (tests/app/sim_process_win32.cpp): a request file
# with the options, a reply with the COM port mapped to the new simulator and its state file, and
# a stop file to end it. Served by polling, from COM 20 up. Each simulator's id is noted in
# broker-pids, so that the run's end can stop those still running by their ids.
broker=$work/broker
mkdir "$broker" "$work/broker-pids"
serve_simulators() {
  local next=20 request id port device stop
  local -A pids=() ports=()
  while [ -d "$broker" ]; do
    for request in "$broker"/*.request; do
      [ -e "$request" ] || continue
      id=$(basename "$request" .request)
      mapfile -t options <"$request"
      rm -f "$request"
      port=$next
      next=$((next + 1))
      "$sim_program" --port "$port" --state "$broker/$id.state" "${options[@]}" \
        >"$broker/$id.out" 2>"$broker/$id.err" &
      pids[$id]=$!
      echo "$!" >"$work/broker-pids/$id"
      ports[$id]=$port
      device=$(simulator_device "$broker/$id.out") || continue
      ln -sfn "$device" "$WINEPREFIX/dosdevices/com$port"
      printf 'COM%s\n%s\n' "$port" "$(winpath "$broker/$id.state")" >"$broker/$id.part"
      mv "$broker/$id.part" "$broker/$id.reply"
    done
    for stop in "$broker"/*.stop; do
      [ -e "$stop" ] || continue
      id=$(basename "$stop" .stop)
      if [ -n "${pids[$id]:-}" ]; then
        kill "${pids[$id]}" 2>/dev/null || true
        wait "${pids[$id]}" 2>/dev/null || true
        rm -f "$WINEPREFIX/dosdevices/com${ports[$id]}"
        unset "pids[$id]" "ports[$id]"
        rm -f "$work/broker-pids/$id"
      fi
      rm -f "$stop" "$broker/$id".{out,err,state}
      rm -f "$broker/$id.reply"
    done
    sleep 0.02
  done
  for id in "${!pids[@]}"; do
    kill "${pids[$id]}" 2>/dev/null || true
  done
}

# The simulators the window tests asked for and did not stop.
end_broker_simulators() {
  local pid
  for pid in "$work"/broker-pids/*; do
    [ -e "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true
  done
}

echo "--- test binaries"
start_simulator 7
start_simulator 8 --hangup-after-bytes 20
serve_simulators &
sim_pids+=($!)
export ETHCONF_SIM_BROKER
ETHCONF_SIM_BROKER=$(winpath "$broker")
rm -f build/windows/tests/app/*.log
if ETHCONF_SIM_PORT=7 ETHCONF_HANGUP_PORT=8 ctest --preset windows -j 2 >"$work/ctest.log" 2>&1; then
  ctest_ok=1
else
  ctest_ok=0
  cat "$work/ctest.log"
fi
# GoogleTest's own summary of each binary, then ctest's. Parallel output lines carry the test's
# number.
awk '/^[0-9]+: Test command:/ { n = split($NF, p, "/"); gsub(/"/, "", p[n]); name[$1 + 0] = p[n] }
     /^[0-9]+: \[  (PASSED|FAILED)  \] [0-9]+ test/ { line = $0; sub(/^[0-9]+: /, "", line)
                                                      print name[$1 + 0] ": " line }
     /tests passed|tests failed/' "$work/ctest.log"
# The window tests write their QTest log to a file, as wine shows none of their console output.
for log in build/windows/tests/app/*.log; do
  [ -e "$log" ] || continue
  echo "$(basename "$log" .log): $(tr -d '\r' <"$log" | grep '^Totals:' | paste -sd ' ')"
  tr -d '\r' <"$log" | grep -E '^(FAIL!|   Loc:)' || true
done
echo "test binaries done after $(elapsed)"
