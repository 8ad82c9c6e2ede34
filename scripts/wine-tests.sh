#!/usr/bin/env bash
# The Windows build under wine: its test binaries (the serial link against module simulators on
# COM ports), a short run of the chain benchmark, and ethconf-cli.exe, copied alone into a fresh
# prefix, against the simulator and against port lists written into the registry.
#
# Usage: scripts/wine-tests.sh [SIMULATOR]   (default build/dev/tools/sim/ethconf-sim)
# Needs the windows preset built. Everything runs in a throw-away wine prefix, headless.
set -euo pipefail
cd "$(dirname "$0")/.."

sim_program=$(realpath "${1:-build/dev/tools/sim/ethconf-sim}")
cli_built=build/windows/tools/cli/ethconf-cli.exe

started=$(date +%s%N)
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ethconf-wine.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono and no Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
# The programs run as on a Polish Windows, whose ANSI code page (1250) the tests expect. Wine takes
# the locale's name alone; the build machine need not have it installed. It is set only for the
# Windows programs (the test preset does the same), so the shell here never tries to load it.
wine_locale=pl_PL.UTF-8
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
# The simulators' port links go to a folder of this run.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A path of this machine as the wine programs see it, through the drive Z:.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

sim_pids=()
cleanup() {
  local pid
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  # The simulators the window tests asked for, by the ids the broker noted: a name pattern could
  # match programs of the user's own.
  for pid in "$work"/broker-pids/*; do
    [ -e "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true
  done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "--- wine prefix"
# One server for the whole run, started first: the registry's HARDWARE branch lives only as long
# as the server does, and every program starts faster. Its output must not hold a pipe of ours
# open.
mkdir "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i >"$work/wineboot.log" 2>&1
echo "prefix ready after $(elapsed)"

# Starts a simulator with the given options and maps COM<port> of the prefix to its
# pseudo-terminal.
start_sim() {
  local port=$1
  shift
  : >"$work/sim$port.out"
  "$sim_program" --port "$port" "$@" >>"$work/sim$port.out" 2>"$work/sim$port.err" &
  sim_pids+=($!)
  local device=""
  for _ in $(seq 100); do
    device=$(awk '{print $2}' "$work/sim$port.out")
    [ -n "$device" ] && break
    sleep 0.1
  done
  if [ -z "$device" ]; then
    echo "simulator for COM$port did not start:" >&2
    cat "$work/sim$port.err" >&2
    exit 1
  fi
  ln -sfn "$device" "$WINEPREFIX/dosdevices/com$port"
}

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

# The window tests ask for simulators as they go (tests/app/sim_process_win32.cpp): a request file
# with the options, a reply with the COM port mapped to the new simulator and its state file, and
# a stop file to end it. Served by polling, from COM 20 up.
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
      device=""
      for _ in $(seq 200); do
        device=$(awk '{print $2}' "$broker/$id.out")
        [ -n "$device" ] && break
        sleep 0.05
      done
      [ -n "$device" ] || continue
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

echo "--- test binaries"
start_sim 7
start_sim 8 --hangup-after-bytes 20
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

# Figures only: no time is checked, but every chain must succeed.
echo "--- the chain benchmark, against a simulator paced at 115200 bit/s on COM9"
start_sim 9 --baud 115200 --turnaround-ms 1
bench_ok=1
env LC_ALL=$wine_locale wine build/windows/bench/ethconf-bench-chains.exe --runs 5 --port COM9 \
  >"$work/bench.out" 2>&1 || bench_ok=0
tr -d '\r' <"$work/bench.out"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "--- ethconf-cli.exe, alone in the prefix"
mkdir -p "$WINEPREFIX/drive_c/ethconf"
cp "$cli_built" "$WINEPREFIX/drive_c/ethconf/"
cli() { env LC_ALL=$wine_locale wine 'C:\ethconf\ethconf-cli.exe' "$@"; }

imports=$(x86_64-w64-mingw32-objdump -p "$cli_built" | awk '/DLL Name/ { print $3 }' | sort | tr '\n' ' ')
check "needs only system DLLs ($imports)" \
  bash -c '! grep -qiE "libstdc|libgcc|winpthread" <<<"$1"' _ "$imports"

# Port discovery from entries written with reg.exe. The key lies in a branch that lives only in
# memory, where no lasting key can be created: its values are replaced, and it is deleted last.
key='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
wine reg delete "$key" /va /f >/dev/null
wine reg add "$key" /v '\Device\Serial10' /d COM10 /f >/dev/null
wine reg add "$key" /v '\Device\Serial3' /d COM3 /f >/dev/null
wine reg add "$key" /v '\Device\Virtual0' /d COM03 /f >/dev/null
wine reg add "$key" /v '\Device\Serial4' /d COM4 /f >/dev/null
cli ports >"$work/ports.out" 2>&1 || true
check "ports lists the registry's ports in numeric order, duplicates kept" \
  diff <(tr -d '\r' <"$work/ports.out" | awk '{print $1 " " $2}') <(printf 'COM 3\nCOM 3\nCOM 4\nCOM 10\n')
wine reg add "$key" /v '\Device\Bad' /t REG_DWORD /d 5 /f >/dev/null
status=0
cli ports >"$work/ports.out" 2>&1 || status=$?
check "a value that is no text fails the list with its name (status $status)" \
  grep -q "Invalid data type for '\\\\Device\\\\Bad'" "$work/ports.out"
wine reg delete "$key" /v '\Device\Bad' /f >/dev/null
wine reg add "$key" /v '\Device\Odd' /d COM3X /f >/dev/null
cli ports >"$work/ports.out" 2>&1 || true
check "a value that names no number gives the fixed list of 16" \
  test "$(tr -d '\r' <"$work/ports.out" | awk '{print $1 " " $2}' | paste -sd,)" = \
  "$(seq -f 'COM %g' 16 | paste -sd,)"
wine reg delete "$key" /f >/dev/null
cli ports >"$work/ports.out" 2>&1 || true
check "no registry key gives the fixed list of 16" \
  test "$(tr -d '\r' <"$work/ports.out" | grep -c '^COM ')" = 16

# Device commands against the simulator on COM7.
conf=$work/conf.eth
read_out() { cli read --port COM7 --out "$(winpath "$conf")" >/dev/null && [ "$(stat -c %s "$conf")" = 332 ]; }
check "read --out saves the 332-byte file" read_out
check "write --verify writes the file back and reads it back the same" \
  cli write --port COM7 --in "$(winpath "$conf")" --password wine --verify
check "reset --yes restores the factory settings" cli reset --port 7 --yes
# Names with Polish, Czech and CJK letters, as a user named Michał has them, on a Polish Windows
# (code page 1250) and a Western one (1252), neither of which can write all of them.
letters=$work/"Konfiguracje ąęł čř 設定"
mkdir "$letters"
printf 'hasło-ż\n' >"$letters/hasło-č.txt"
for locale in pl_PL.UTF-8 en_US.UTF-8; do
  named="$letters/moduł-łódź-$locale.eth"
  check "[$locale] read --out saves to a name with Polish, Czech and CJK letters" \
    env LC_ALL=$locale wine 'C:\ethconf\ethconf-cli.exe' read --port 7 --out "$(winpath "$named")"
  check "[$locale] the file is there, 332 bytes" bash -c '[ "$(stat -c %s "$1")" = 332 ]' _ "$named"
  check "[$locale] write takes it and a password file from that folder" \
    env LC_ALL=$locale wine 'C:\ethconf\ethconf-cli.exe' write --port 7 --in "$(winpath "$named")" \
    --password-file "$(winpath "$letters/hasło-č.txt")" --verify
  env LC_ALL=$locale wine 'C:\ethconf\ethconf-cli.exe' show "$(winpath "$letters/brak-żółw.eth")" \
    >"$work/letters.out" 2>&1 || true
  check "[$locale] a message names the file as given, backslashes and letters kept" \
    grep -qF "$(winpath "$letters/brak-żółw.eth"):" "$work/letters.out"
  env LC_ALL=$locale wine build/windows/app/ethconf.exe --nieznana-opcja-ąę-設定 \
    >"$work/window-args.out" 2>&1 || true
  check "[$locale] the window reads its arguments with every letter" \
    grep -qF "unknown option --nieznana-opcja-ąę-設定" "$work/window-args.out"
done

# A Western Windows (code page 1252, English): the module's Polish status is still recognised.
western_status() {
  env LC_ALL=en_US.UTF-8 wine 'C:\ethconf\ethconf-cli.exe' read --port 7 | tr -d '\r' |
    grep -q "^Link status: Connected to the network\.$"
}
check "on a Western Windows the module's link status reads in English" western_status
names_port() {
  env LC_ALL=en_US.UTF-8 wine 'C:\ethconf\ethconf-cli.exe' read --port 7 | tr -d '\r' |
    grep -q "^COM 7: Reading the configuration from the device succeeded\.$"
}
check "the port is named as users know it, COM 7, without its device path" names_port

status=0
cli read --port COM250 >"$work/missing.out" 2>&1 || status=$?
check "a missing port fails with status 3 and its cause (status $status)" \
  bash -c '[ "$1" = 3 ] && grep -q "COM 250 nie istnieje" "$2"' _ "$status" "$work/missing.out"

# A port busy with a slow read in another program.
start_sim 11 --turnaround-ms 1500 --trace
cli read --port COM11 >"$work/holder.out" 2>&1 &
holder=$!
for _ in $(seq 100); do
  [ -s "$work/sim11.err" ] && break
  sleep 0.1
done
status=0
cli read --port COM11 >"$work/busy.out" 2>&1 || status=$?
check "a port another program holds fails with status 3, in use (status $status)" \
  bash -c '[ "$1" = 3 ] && grep -q "COM 11 jest zajęty przez inny program" "$2"' _ "$status" \
  "$work/busy.out"
check "the program holding the port finishes its read" wait "$holder"

start_sim 12 --silent-after 2
status=0
cli read --port COM12 >"$work/silent.out" 2>&1 || status=$?
check "a module that stops answering fails with status 1 (status $status)" \
  bash -c '[ "$1" = 1 ] && grep -q "nie odpowiada" "$2"' _ "$status" "$work/silent.out"
check "Polish reaches a file redirected from the console as UTF-8" \
  grep -q "Urządzenie nie odpowiada!" "$work/silent.out"
# On a terminal wine gives the program a console, which takes text as UTF-16; bytes written to it
# are read in the console's own code page. Wine passes the console on to the terminal in the
# locale's character set: a UTF-8 locale that exists here, whatever the Windows code page. The
# build machine need not have a Polish one, so the run speaks English, whose refusal of a reset
# without --yes quotes the window's Polish question.
script -qec "env LC_ALL=C.UTF-8 wine 'C:\\ethconf\\ethconf-cli.exe' reset --port COM12" \
  "$work/console.out" >/dev/null 2>&1 </dev/null || true
check "Polish letters reach the console as written" grep -q "ustawienia domyślne" "$work/console.out"

# The provisioning station with its SQLite record, which the Windows build carries inside: a line
# of two units on COM13, the first with a row of its own in the manifest.
start_sim 13 --units 2 --first-unit 40 --unit-gap-ms 100
printf 'MAC,REST.Key\r\n02-7d-45-54-00-28,key-40\r\n' >"$work/units.csv"
printf 'wine\r\n' >"$work/pw"
provision() {
  cli provision --port COM13 --profile "$(winpath "$conf")" --db "$(winpath "$work/station.db")" \
    --ip-range 10.0.0.10-10.0.0.19 --password-file "$(winpath "$work/pw")" --station wine "$@"
}
check "provision writes the unit with its row and an address, and verifies it" \
  provision --units "$(winpath "$work/units.csv")" --format jsonl
report_holds() { cli report --db "$(winpath "$work/station.db")" | tr -d '\r' | grep -q "$1"; }
check "report gives the unit's record as CSV" \
  report_holds '^02:7D:45:54:00:28,UNIT000000000040,2.7,wine,COM 13,.*,provisioned,true,key-40,10.0.0.10,0$'
status=0
provision --units "$(winpath "$work/units.csv")" >"$work/exhausted.out" 2>&1 || status=$?
check "the next unit, with no row left for it, is refused as exhausted (status $status)" \
  bash -c '[ "$1" = 1 ] && grep -q "exhausted" "$2"' _ "$status" "$work/exhausted.out"

echo "--- the installer, in a fresh prefix of its own"
msi=$(realpath build/windows/packaging/windows/ethconf-*-x64.msi)
version=$(basename "$msi" | sed 's/^ethconf-\(.*\)-x64\.msi$/\1/')
# Windows Installer's version of it, in three parts.
msi_version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
install_prefix=$work/install-prefix
installed="$install_prefix/drive_c/Program Files/ethconf"
shortcut_name="Konfigurator modułów ETH.lnk"
association_keys=('HKLM\Software\Classes\.eth' 'HKLM\Software\Classes\ethconf.eth' 'HKLM\Software\ethconf')
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# Wine names the files it makes in the locale's character set: without a UTF-8 locale (a bare
# chroot, a service) the shortcut's Polish name would come out in another one.
in_install() { env WINEPREFIX="$install_prefix" LC_ALL=C.UTF-8 "$@"; }
reg_value() { in_install wine reg query "$1" /ve 2>/dev/null | tr -d '\r'; }
files_installed() { test -f "$installed/ethconf.exe" && test -f "$installed/ethconf-cli.exe"; }
association() {
  reg_value 'HKLM\Software\Classes\.eth' | grep -q 'ethconf\.eth' &&
    reg_value 'HKLM\Software\Classes\ethconf.eth\shell\open\command' | grep -qF 'ethconf.exe" "%1"'
}
# reg.exe prints in the console's code page; its export is UTF-16 whatever the locale.
uninstall_entries() {
  rm -f "$work/uninstall.reg"
  in_install wine reg export "$uninstall_key" "$(winpath "$work/uninstall.reg")" /y >/dev/null 2>&1 &&
    iconv -f UTF-16 -t UTF-8 "$work/uninstall.reg" | tr -d '\r'
}
uninstall_entry() {
  local entries
  entries=$(uninstall_entries)
  grep -q '"DisplayName"="Konfigurator modułów ETH"' <<<"$entries" &&
    grep -q "\"DisplayVersion\"=\"$version" <<<"$entries"
}
# Wine puts an all-users shortcut in the user's Start menu; Windows in ProgramData's.
shortcut_found() { find "$install_prefix/drive_c" -path "*/Start Menu/Programs/$shortcut_name" | grep -q .; }
nothing_left() {
  local key
  ! test -e "$installed" && ! shortcut_found || return 1
  for key in "${association_keys[@]}"; do
    in_install wine reg query "$key" >/dev/null 2>&1 && return 1
  done
  ! uninstall_entries | grep -q "Konfigurator" && ! on_path
}
# The system PATH holds the command-line tool's folder.
on_path() {
  in_install wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
    /v PATH 2>/dev/null | tr -d '\r' | grep -qiF 'C:\Program Files\ethconf'
}
# Exactly one uninstall entry, of the given version.
one_entry_of() {
  local entries
  entries=$(uninstall_entries)
  [ "$(grep -c '"DisplayName"="Konfigurator modułów ETH"' <<<"$entries")" = 1 ] &&
    grep -q "\"DisplayVersion\"=\"$1\"" <<<"$entries"
}
# An installer built from the same programs as the one under test, of the given version; each
# build has a product code of its own, as a rebuild has.
build_installer() {
  (cd build/windows/packaging/windows &&
    python3 "$OLDPWD/packaging/windows/build_msi.py" "$OLDPWD/packaging/windows/ethconf.wxs" "$2" \
      "Version=$1" IconFile=stage/ethconf.ico WindowExe=stage/ethconf.exe \
      CliExe=stage/ethconf-cli.exe)
}
mkdir "$install_prefix"
in_install wineserver -p </dev/null >/dev/null 2>&1
in_install wineboot -i >"$work/wineboot-install.log" 2>&1
check "the installer's summary comments name the program, with no stand-in" \
  bash -c 'msiinfo suminfo "$1" | grep -q "^Comments: Instalator programu Konfigurator modułów ETH:"' \
  _ "$msi"
check "the installer installs silently" in_install wine msiexec /i "$(winpath "$msi")" /qn
check "both programs are under Program Files" files_installed
check "the Start menu has the shortcut" shortcut_found
check ".eth files open in the window" association
check "the uninstall entry names the program and version $version" uninstall_entry
check "the system PATH holds the command-line tool's folder" on_path
build_installer "$msi_version" "$work/rebuilt.msi"
check "a rebuilt installer of the same version installs silently" \
  in_install wine msiexec /i "$(winpath "$work/rebuilt.msi")" /qn
check "and replaces the installed copy: one uninstall entry" one_entry_of "$msi_version"
higher=${msi_version%.*}.$((${msi_version##*.} + 1))
build_installer "$higher" "$work/higher.msi"
check "an installer of version $higher installs silently" \
  in_install wine msiexec /i "$(winpath "$work/higher.msi")" /qn
check "and replaces the installed copy: one uninstall entry, of $higher" one_entry_of "$higher"
check "both programs are still under Program Files" files_installed
ln -sfn "$(readlink "$WINEPREFIX/dosdevices/com7")" "$install_prefix/dosdevices/com7"
check "the installed ethconf-cli.exe reads the simulator" \
  in_install env LC_ALL=$wine_locale wine 'C:\Program Files\ethconf\ethconf-cli.exe' read --port 7
check "the installer uninstalls silently" \
  in_install wine msiexec /x "$(winpath "$work/higher.msi")" /qn
check "the uninstall leaves no file, no key and no PATH entry behind" nothing_left
in_install wineserver -k 2>/dev/null || true

echo "ethconf-cli.exe and the installer: $((checks - failures)) of $checks checks passed"
echo "wine part done after $(elapsed)"
if [ "$ctest_ok" != 1 ] || [ "$bench_ok" != 1 ] || [ "$failures" != 0 ]; then
  exit 1
fi
