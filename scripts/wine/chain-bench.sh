# Sourced by scripts/wine-tests.sh: a short run of the chain benchmark against a simulator paced
# at 115200 bit/s on COM9. Figures only: no time is checked, but every chain must succeed. Sets
# bench_ok.

echo "--- the chain benchmark, against a simulator paced at 115200 bit/s on COM9"
start_simulator 9 --baud 115200 --turnaround-ms 1
bench_ok=1
env LC_ALL=$wine_locale wine build/windows/bench/ethconf-bench-chains.exe --runs 5 --port COM9 \
  >"$work/bench.out" 2>&1 || bench_ok=0
tr -d '\r' <"$work/bench.out"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
