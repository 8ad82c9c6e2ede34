# Sourced by the scripts that build Windows libraries from Debian's own sources.
#
# fetch_debian_source PACKAGE VERSION FOLDER LOG: unpacks Debian's source package PACKAGE at
# VERSION into FOLDER, through apt from the machine's own Debian mirrors. apt checks the files
# against the signed indexes, so an unsigned or altered source is refused. The apt state is
# private (in FOLDER/apt), so the system's sources and lists stay as they are. apt's output goes
# to LOG. Returns non-zero when the indexes or the source cannot be had.
fetch_debian_source() {
  local package=$1 version=$2 folder=$3 log=$4
  local apt_dir=$folder/apt
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
      >"$apt_dir/sources.list.d/system.list"
  fi
  local f
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  local options=(
    -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Sandbox::User=root"
  )
  apt-get "${options[@]}" -qq update >>"$log" 2>&1 || return 1
  (cd "$folder" && apt-get "${options[@]}" -qq source "$package=$version" >>"$log" 2>&1)
}
