#!/usr/bin/env bash
# Builds the Debian package (release build, only what it installs), checks the files it holds
# and its dependencies, unpacks it into a fresh folder and runs the installed programs from there:
# both --version texts, and ethconf-cli read against the installed simulator. Also validates the
# desktop entry and the completion script.
set -euo pipefail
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
./usr/share/fish/vendor_completions.d/ethconf-cli.fish
./usr/share/icons/hicolor/scalable/apps/ethconf.svg
./usr/share/man/man1/ethconf-cli.1.gz
./usr/share/man/man1/ethconf-sim.1.gz
./usr/share/man/man1/ethconf.1.gz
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
"$bin/ethconf-cli" read --port "$port" --out "$root/site.eth" | tee "$root/read.out"
grep -q "Odczyt konfiguracji z urządzenia zakończony powodzeniem." "$root/read.out" ||
  fail "ethconf-cli read did not read the simulated module"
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
echo "=== package: ok"
