#!/usr/bin/env bash
# Builds the Debian package (release build, only what it installs), checks the files it holds
# and its dependencies, unpacks it into a fresh folder and runs the installed programs from there:
# both --version texts, and ethconf-cli read against the installed simulator. Also validates the
# desktop entry, the completion script and the software centres' entry, checks the programs'
# hardening, the documents and the man pages, and runs lintian, which must find nothing.
set -euo pipefail
# The checks read the programs' English texts, whatever language the machine speaks.
export LC_ALL=C.UTF-8
unset LANGUAGE
cd "$(dirname "$0")/.."

preset=release
build=build/$preset
echo "=== package: build"
cmake --preset "$preset" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ethconf ethconf-cli ethconf-sim ethconf_man_pages
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/ethconf_${version}_amd64.deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
test -f "$deb" || { echo "package: $deb was not built" >&2; exit 1; }

fail() {
  echo "package: $*" >&2
  exit 1
}

echo "=== package: contents of $(basename "$deb")"
expected="./usr/bin/ethconf
./usr/bin/ethconf-cli
./usr/bin/ethconf-sim
./usr/share/applications/ethconf.desktop
./usr/share/bash-completion/completions/ethconf-cli
./usr/share/doc/ethconf/README.md
./usr/share/doc/ethconf/changelog.gz
./usr/share/doc/ethconf/copyright
./usr/share/fish/vendor_completions.d/ethconf-cli.fish
./usr/share/icons/hicolor/scalable/apps/ethconf.svg
./usr/share/locale/pl/LC_MESSAGES/ethconf-cli.mo
./usr/share/man/man1/ethconf-cli.1.gz
./usr/share/man/man1/ethconf-sim.1.gz
./usr/share/man/man1/ethconf.1.gz
./usr/share/metainfo/org.ethconf.ethconf.metainfo.xml
./usr/share/mime/packages/ethconf.xml
./usr/share/zsh/vendor-completions/_ethconf-cli"
held=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
echo "$held"
[ "$held" = "$expected" ] || fail "the package holds other files than these:
$expected"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libc6 libstdc++6 qt6-qpa-plugins; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed"
done
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "not an amd64 package"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
echo "Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB"

echo "=== package: lintian"
started=$SECONDS
# lintian warns on stderr when run as root; its findings come on stdout.
findings=$(lintian --fail-on none "$deb" 2>/dev/null)
echo "lintian took $((SECONDS - started)) s"
[ -z "$findings" ] || echo "$findings"
if grep -q '^[EW]: ' <<<"$findings"; then
  fail "lintian reports errors or warnings"
fi

echo "=== package: unpacked into a fresh folder"
root=$(mktemp -d)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
out=$("$bin/ethconf-cli" --version)
echo "$out"
[ "$out" = "ethconf-cli $version" ] || fail "ethconf-cli --version printed '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/ethconf" --version)
echo "$out"
[ "$out" = "ethconf $version" ] || fail "ethconf --version printed '$out'"
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/ethconf" --help | grep -q "Usage: ethconf" ||
  fail "ethconf --help printed no usage"

export XDG_RUNTIME_DIR=$root/run
mkdir -p "$XDG_RUNTIME_DIR"
"$bin/ethconf-sim" >"$root/sim.out" 2>"$root/sim.err" &
sims+=($!)
# The simulator prints "COM<n> <device>" once its port is ready.
for _ in $(seq 100); do
  grep -q . "$root/sim.out" && break
  sleep 0.1
done
read -r port device <"$root/sim.out" || fail "ethconf-sim did not start: $(cat "$root/sim.err")"
echo "ethconf-sim serves $port on $device"
# Under a Polish locale, so the installed Polish catalogue speaks.
env LC_ALL=pl_PL.UTF-8 "$bin/ethconf-cli" read --port "$port" --out "$root/site.eth" |
  tee "$root/read.out"
grep -q "Odczyt konfiguracji z urządzenia zakończony powodzeniem." "$root/read.out" ||
  fail "ethconf-cli read did not read the simulated module, or did not speak Polish"
[ "$(stat -c %s "$root/site.eth")" = 332 ] || fail "the read configuration is not 332 bytes"

echo "=== package: desktop entry, MIME type and completion"
desktop-file-validate "$root/usr/share/applications/ethconf.desktop"
grep -q "^MimeType=application/x-ethconf;" "$root/usr/share/applications/ethconf.desktop" ||
  fail "the desktop entry opens no .eth files"
grep -q 'glob pattern="\*.eth"' "$root/usr/share/mime/packages/ethconf.xml" ||
  fail "the MIME type does not claim *.eth"
# The completion offers the simulator's port, as "ethconf-cli ports" names it.
completions=$(PATH="$bin:$PATH" bash -c '
  source "$1"
  COMP_WORDS=(ethconf-cli read --port "")
  COMP_CWORD=3
  _ethconf_cli
  echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/ethconf-cli")
echo "completion of --port: $completions"
[[ " $completions " == *" $port "* ]] || fail "the completion does not offer $port"

echo "=== package: hardening"
for program in ethconf ethconf-cli ethconf-sim; do
  elf=$bin/$program
  file -b "$elf" | grep -q "pie executable.*, stripped" || fail "$program is no stripped PIE"
  readelf -lW "$elf" | grep -q GNU_RELRO || fail "$program has no read-only relocations"
  readelf -dW "$elf" | grep -q "FLAGS.*BIND_NOW" || fail "$program resolves symbols lazily"
  symbols=$(readelf --dyn-syms -W "$elf")
  grep -q "__stack_chk_fail" <<<"$symbols" || fail "$program has no stack protector"
  grep -q "__[a-z0-9_]*_chk@" <<<"$symbols" || fail "$program calls no fortified functions"
  echo "$program: stripped PIE, full RELRO, stack protector, fortified"
done

echo "=== package: documents and man pages"
doc=$root/usr/share/doc/ethconf
for fact in 'COM 33 is `/dev/ttyUSB0`' dialout '[Ports]' Ctrl+T WithDebug; do
  grep -qF -- "$fact" "$doc/README.md" || fail "the user's guide does not mention $fact"
done
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$doc/copyright" || fail "the copyright file is not machine-readable"
for licence in Expat BSD-3-clause LGPL-3; do
  grep -q "^License: $licence$" "$doc/copyright" || fail "the copyright file lacks $licence"
done
zcat "$doc/changelog.gz" | head -1 | grep -q "^ethconf ($version) " ||
  fail "the changelog's newest entry is not version $version"
# Every option a program's --help names is described under OPTIONS in its man page.
for program in ethconf ethconf-cli ethconf-sim; do
  page=$(zcat "$root/usr/share/man/man1/$program.1.gz")
  grep -q "^\.SH FILES" <<<"$page" || fail "the man page of $program has no FILES"
  options=$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' <<<"$page" | sed 's/\\-/-/g')
  usage=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --help)
  for option in $(grep -o -- '--[a-z][a-z-]*[a-z]' <<<"$usage" | sort -u); do
    grep -Eq -- "${option}([^a-z-]|$)" <<<"$options" ||
      fail "the man page of $program does not describe $option under OPTIONS"
  done
done

echo "=== package: software centres' entry"
started=$SECONDS
appstreamcli validate --no-net "$root/usr/share/metainfo/org.ethconf.ethconf.metainfo.xml"
echo "appstreamcli took $((SECONDS - started)) s"
release=$(grep -o '<release version="[^"]*"' "$root/usr/share/metainfo/org.ethconf.ethconf.metainfo.xml" |
  head -1)
[ "$release" = "<release version=\"$version\"" ] || fail "the newest release is not $version"
echo "=== package: ok"
