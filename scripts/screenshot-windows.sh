#!/usr/bin/env bash
# Renders the installed Windows window after a read of the simulated module into
# docs/window-windows.png: installs the installer silently into a throw-away wine prefix, maps
# COM7 of the prefix to ethconf-sim's pseudo-terminal, starts the installed ethconf.exe on a
# wine desktop (which draws the Windows title bar and frame) on a virtual X display (Xvfb), with
# COM 7 chosen in its settings file, clicks "Odczyt konf. z urządzenia", answers the outcome box
# and grabs the window, frame included.
#
# The window is driven from outside with xdotool: the wine desktop is one X window, so the
# script finds ethconf.exe's window on it as the part of the screen that is not the desktop's
# background, and waits for the screen to settle rather than for named windows.
#
# Usage: scripts/screenshot-windows.sh [OUTPUT.png]   (default: docs/window-windows.png)
# Builds ethconf-sim with the dev preset and the installer with the windows preset, which needs
# the Qt kit of scripts/qt-windows-kit.sh (ETHCONF_QT_KIT, or the kit already built).
set -euo pipefail
cd "$(dirname "$0")/.."

output=${1:-docs/window-windows.png}

started=$(date +%s)
scripts/setup.sh xdotool imagemagick fonts-wine

if [ -z "${ETHCONF_QT_KIT:-}" ]; then
  if ! ETHCONF_QT_KIT=$(scripts/qt-windows-kit.sh --print); then
    echo "ethconf: the Qt kit for Windows is not built; run scripts/qt-windows-kit.sh first" >&2
    exit 1
  fi
  export ETHCONF_QT_KIT
fi
# The Windows build of ethconf-cli compiles SQLite in, from the amalgamation made once per machine.
if [ -z "${ETHCONF_SQLITE_SOURCE:-}" ]; then
  ETHCONF_SQLITE_SOURCE=$(scripts/sqlite-windows-source.sh)
  export ETHCONF_SQLITE_SOURCE
fi
[ -f build/dev/CMakeCache.txt ] || cmake --preset dev >/dev/null
[ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null
cmake --build build/dev -j "$(nproc)" --target ethconf-sim
cmake --build build/windows -j "$(nproc)" --target ethconf-msi
msi=$(realpath build/windows/packaging/windows/ethconf-*-x64.msi)

work=$(mktemp -d "${TMPDIR:-/tmp}/ethconf-shot.XXXXXX")
sim_program=build/dev/tools/sim/ethconf-sim
source scripts/wine/prefix.sh

xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  end_simulators
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "ethconf: $*" >&2
  exit 1
}

# A virtual display of its own: Xvfb picks a free display number and writes it to fd 3.
screen_width=1024
screen_height=768
Xvfb -displayfd 3 -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

make_wine_prefix
wine msiexec /i "$(winpath "$msi")" /qn || fail "the installer failed"
installed='C:\Program Files\ethconf\ethconf.exe'
[ -f "$WINEPREFIX/drive_c/Program Files/ethconf/ethconf.exe" ] ||
  fail "the installer left no ethconf.exe"
# Windows keeps Tahoma, the window's font, and Marlett, the title bar buttons' symbols, in its
# Fonts folder. Wine's stand-ins come with fonts-wine, where this wine does not look by itself.
cp /usr/share/wine/fonts/{tahoma,tahomabd,marlett}.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The simulator on COM7, also in the list Windows keeps of its serial ports.
start_simulator 7
wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial6' /d COM7 /f >/dev/null

# The installed window keeps its settings in %APPDATA%\ethconf\ethconf.ini.
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
mkdir -p "$appdata/ethconf"
printf '[Main]\r\nComPort='\''COM 7'\''\r\n' >"$appdata/ethconf/ethconf.ini"

# The screen's pixels, for telling when it has changed and when it has settled.
screen_digest() { import -window root -depth 8 rgb:- | md5sum | cut -d' ' -f1; }
# Waits up to $1 seconds for the screen to stay the same for a second; prints its digest.
wait_for_still_screen() {
  local deadline=$(($(date +%s) + $1)) previous="" current
  while [ "$(date +%s)" -lt "$deadline" ]; do
    current=$(screen_digest)
    if [ "$current" = "$previous" ]; then
      echo "$current"
      return 0
    fi
    previous=$current
    sleep 1
  done
  return 1
}
# The part of the screen that is not the desktop's background, "x y width height"; "0 0 0 0"
# while there is none.
window_box() {
  local box
  import -window root "$work/screen.png"
  box=$(convert "$work/screen.png" -format '%@' info: 2>/dev/null)
  if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
    echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
  else
    echo "0 0 0 0"
  fi
}

env LC_ALL=$wine_locale wine explorer "/desktop=ethconf,${screen_width}x${screen_height}" \
  "$installed" >"$work/window.log" 2>&1 &
# The window's client area (841 x 404) sits at the bottom of its frame, between equal borders.
client_width=841
client_height=404
# Waits for the window on the desktop, drawn whole. The first start in a prefix builds wine's
# font cache: on a busy machine that takes a while.
deadline=$(($(date +%s) + 120))
while :; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the window did not appear"
  sleep 1
  shown=$(wait_for_still_screen 30) || continue
  read -r left top width height < <(window_box)
  [ "$width" -gt "$client_width" ] && [ "$width" -lt "$screen_width" ] &&
    [ "$height" -gt "$client_height" ] && break
done
border=$(((width - client_width) / 2))
client_left=$((left + border))
client_top=$((top + height - border - client_height))

# Whether the window's title bar is drawn as the active window's (coloured) or as an inactive
# one's (grey), as it is while the outcome box above it has the keyboard. Read beside the title
# bar's buttons, where no caption text lies.
title_bar_is() {
  local want=$1 deadline=$(($(date +%s) + $2)) pixel state red blue
  pixel="p{$((left + width - 100)),$((top + border + 4))}"
  while [ "$(date +%s)" -lt "$deadline" ]; do
    read -r red blue < <(import -window root png:- |
      convert - -format "%[fx:int(255*$pixel.r)] %[fx:int(255*$pixel.b)]" info:)
    state=inactive
    [ "$blue" -gt "$((red + 64))" ] && state=active
    [ "$state" = "$want" ] && return 0
    sleep 0.5
  done
  return 1
}
title_bar_is active 10 || fail "the window does not have the keyboard"

# "Odczyt konf. z urządzenia", the third button of the command group: its middle lies 88 and 172
# pixels into the window's fixed layout.
xdotool mousemove "$((client_left + 88))" "$((client_top + 172))" click 1
# The read ends in the outcome box, which takes the keyboard from the window. The screen does not
# hold still while the box is up: the style makes its default button pulse.
title_bar_is inactive 60 || fail "the read ended in no outcome box"
# Return presses the box's OK. The pointer then leaves the window, so that no control is drawn
# as hovered.
xdotool key Return
xdotool mousemove 0 0
title_bar_is active 30 || fail "the outcome box does not close"
after=$(wait_for_still_screen 30) || fail "the screen did not settle after the outcome box"
[ "$after" != "$shown" ] || fail "the window looks as before the read"

mkdir -p "$(dirname "$output")"
read -r left top width height < <(window_box)
# Without the file's dates, a run that draws the same window writes the same bytes.
convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage -strip \
  -define png:exclude-chunks=date,time "$output"
echo "ethconf: the installed ethconf.exe after a read rendered to $output" \
  "(${width}x${height}) in $(($(date +%s) - started)) s"
