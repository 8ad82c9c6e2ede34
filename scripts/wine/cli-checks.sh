# Sourced by scripts/wine-tests.sh: ethconf-cli.exe copied alone into the prefix, against port
# lists written into the registry and simulators on COM7 and COM11 to COM14, with file names in
# Polish, Czech and CJK letters under a Polish and a Western code page.

echo "--- ethconf-cli.exe, alone in the prefix"
mkdir -p "$WINEPREFIX/drive_c/ethconf"
cp "$cli_built" "$WINEPREFIX/drive_c/ethconf/"
# cli_in LOCALE ARGUMENT...: the tool as on a Windows of that locale's code page; cli: a Polish one.
cli_in() { env LC_ALL="$1" wine 'C:\ethconf\ethconf-cli.exe' "${@:2}"; }
cli() { cli_in "$wine_locale" "$@"; }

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
# The password itself is plain: the module stores characters in the system's ANSI code page,
# and a Western one has no Polish letters, which the tool rightly refuses there.
printf 'haslo-wine\n' >"$letters/hasło-č.txt"
printf "[Main]\r\nComPort='COM 7'\r\n" >"$letters/ustawienia-ż.ini"
# backs_up LOCALE FILE BACKUP: a write that saves the module's configuration first.
backs_up() {
  cli_in "$1" write --port 7 --in "$(winpath "$2")" \
    --password-file "$(winpath "$letters/hasło-č.txt")" --backup "$(winpath "$3")" >/dev/null &&
    [ "$(stat -c %s "$3")" = 332 ]
}
# converts LOCALE FILE JSON: the file turned into the JSON form.
converts() {
  cli_in "$1" convert "$(winpath "$2")" "$(winpath "$3")" >/dev/null && grep -q ethconf-config "$3"
}
for locale in pl_PL.UTF-8 en_US.UTF-8; do
  named="$letters/moduł-łódź-$locale.eth"
  check "[$locale] read --out saves to a name with Polish, Czech and CJK letters" \
    cli_in "$locale" read --port 7 --out "$(winpath "$named")"
  check "[$locale] the file is there, 332 bytes" bash -c '[ "$(stat -c %s "$1")" = 332 ]' _ "$named"
  check "[$locale] write takes it and a password file from that folder" \
    cli_in "$locale" write --port 7 --in "$(winpath "$named")" \
    --password-file "$(winpath "$letters/hasło-č.txt")" --verify
  check "[$locale] write --backup saves the module's configuration to such a name first" \
    backs_up "$locale" "$named" "$letters/kopia-ś-$locale.eth"
  check "[$locale] convert turns it into JSON under such a name" \
    converts "$locale" "$named" "$letters/moduł-$locale.json"
  check "[$locale] --settings takes a settings file under such a name" \
    cli_in "$locale" ports --settings "$(winpath "$letters/ustawienia-ż.ini")"
  cli_in "$locale" show "$(winpath "$letters/brak-żółw.eth")" \
    >"$work/letters.out" 2>&1 || true
  check "[$locale] a message names the file as given, backslashes and letters kept" \
    grep -qF "$(winpath "$letters/brak-żółw.eth"):" "$work/letters.out"
  env LC_ALL=$locale wine build/windows/app/ethconf.exe --nieznana-opcja-ąę-設定 \
    >"$work/window-args.out" 2>&1 || true
  check "[$locale] the window reads its arguments with every letter" \
    grep -qF "unknown option --nieznana-opcja-ąę-設定" "$work/window-args.out"
done

# A password with Polish letters: a Polish Windows stores them in the module; a Western one cannot,
# and the write is refused before the port is opened.
printf 'hasło-ż\n' >"$letters/polskie-hasło.txt"
check "[pl_PL.UTF-8] a password with Polish letters is written" \
  cli write --port 7 --in "$(winpath "$conf")" --password-file "$(winpath "$letters/polskie-hasło.txt")"
status=0
cli_in en_US.UTF-8 write --port 7 --in "$(winpath "$conf")" \
  --password-file "$(winpath "$letters/polskie-hasło.txt")" >"$work/western-password.out" 2>&1 ||
  status=$?
check "[en_US.UTF-8] and refused on a Western Windows, naming ł and its code page, status 2 (status $status)" \
  bash -c '[ "$1" = 2 ] && grep -qF "holds \"ł\" (U+0142), a character the module'"'"'s code page (Windows-1252) cannot store" "$2"' _ "$status" \
  "$work/western-password.out"

# The same password as Notepad saves it in each of its encodings: UTF-8 with its mark, ANSI
# (Windows-1250 on a Polish Windows) and UTF-16 with its mark, little- and big-endian.
printf '\xef\xbb\xbfhas\xc5\x82o\r\n' >"$letters/hasło-utf8-bom.txt"
printf 'has\xb3o\r\n' >"$letters/hasło-ansi.txt"
printf '\xff\xfeh\0a\0s\0\x42\x01o\0\r\0\n\0' >"$letters/hasło-utf16le.txt"
printf '\xfe\xff\0h\0a\0s\x01\x42\0o\0\r\0\n' >"$letters/hasło-utf16be.txt"
for encoding in utf8-bom ansi utf16le utf16be; do
  check "[pl_PL.UTF-8] a password file saved by Notepad as $encoding is written" \
    cli write --port 7 --in "$(winpath "$conf")" \
    --password-file "$(winpath "$letters/hasło-$encoding.txt")"
done

# A Western Windows (code page 1252, English): the module's Polish status is still recognised.
western_status() {
  cli_in en_US.UTF-8 read --port 7 | tr -d '\r' |
    grep -q "^Link status: Connected to the network\.$"
}
check "on a Western Windows the module's link status reads in English" western_status
names_port() {
  cli_in en_US.UTF-8 read --port 7 | tr -d '\r' |
    grep -q "^COM 7: Reading the configuration from the device succeeded\.$"
}
check "the port is named as users know it, COM 7, without its device path" names_port

status=0
cli read --port COM250 >"$work/missing.out" 2>&1 || status=$?
check "a missing port fails with status 3 and its cause (status $status)" \
  bash -c '[ "$1" = 3 ] && grep -q "COM 250 nie istnieje" "$2"' _ "$status" "$work/missing.out"

# A port busy with a slow read in another program.
start_simulator 11 --turnaround-ms 1500 --trace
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

start_simulator 12 --silent-after 2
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
start_simulator 13 --units 2 --first-unit 40 --unit-gap-ms 100
printf 'MAC,REST.Key\r\n02-7d-45-54-00-28,key-40\r\n' >"$work/units.csv"
printf 'wine\r\n' >"$work/pw"
provision() {
  cli provision --port COM13 --profile "$(winpath "$conf")" --db "$(winpath "$work/station.db")" \
    --ip-range 192.168.1.10-192.168.1.19 --password-file "$(winpath "$work/pw")" --station wine "$@"
}
check "provision writes the unit with its row and an address, and verifies it" \
  provision --units "$(winpath "$work/units.csv")" --format jsonl
report_holds() { cli report --db "$(winpath "$work/station.db")" | tr -d '\r' | grep -q "$1"; }
check "report gives the unit's record as CSV" \
  report_holds '^02:7D:45:54:00:28,UNIT000000000040,02.07,wine,COM 13,.*,provisioned,true,,key-40,192.168.1.10,0$'
status=0
provision --units "$(winpath "$work/units.csv")" >"$work/exhausted.out" 2>&1 || status=$?
check "the next unit, with no row left for it, is refused as exhausted (status $status)" \
  bash -c '[ "$1" = 1 ] && grep -q "exhausted" "$2"' _ "$status" "$work/exhausted.out"

# The station's live block on a console: wine's console shows escape sequences as text, so the
# block comes as plain lines, each when it changed, and never as the redraw's cursor moves. Wine
# draws on the terminal with its own sequences, a space as a cursor step among them.
start_simulator 15 --units 1 --first-unit 60
script -qec "env LC_ALL=C.UTF-8 wine 'C:\\ethconf\\ethconf-cli.exe' provision --port COM15 \
  --profile '$(winpath "$conf")' --db '$(winpath "$work/live.db")' --password-file '$(winpath "$work/pw")' \
  --station wine" "$work/live.out" >/dev/null 2>&1 </dev/null || true
live_lines() {
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g' "$work/live.out" |
    grep -q "done 0, failed 0"
}
check "the live block reaches wine's console as plain lines" live_lines
check "and without the redraw's escape sequences" \
  bash -c '! grep -qP "\e\[[0-9]+A\e\[J" "$1"' _ "$work/live.out"

# The station with every file it is given under such names, on a Western Windows: the profile, the
# manifest, the password file and the record.
start_simulator 14 --units 1 --first-unit 50
printf 'REST.Key\r\nkey-50\r\n' >"$letters/jednostki-ż.csv"
check "provision takes its profile, manifest, password file and record under such names" \
  cli_in en_US.UTF-8 provision --port COM14 --profile "$(winpath "$letters/moduł-łódź-pl_PL.UTF-8.eth")" \
  --db "$(winpath "$letters/stacja-ł 設定.db")" --units "$(winpath "$letters/jednostki-ż.csv")" \
  --ip-range 192.168.1.20-192.168.1.29 --password-file "$(winpath "$letters/hasło-č.txt")" \
  --station wine --format jsonl
western_report() {
  cli_in en_US.UTF-8 report --db "$(winpath "$letters/stacja-ł 設定.db")" | tr -d '\r' |
    grep -q '^02:7D:45:54:00:32,UNIT000000000050,02.07,wine,COM 14,.*,provisioned,true,,key-50,192.168.1.20,0$'
}
check "report reads that record back" western_report
