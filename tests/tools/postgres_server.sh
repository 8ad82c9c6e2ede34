#!/usr/bin/env bash
# A throw-away PostgreSQL server for the station's tests: "start STATE" makes a cluster in a new
# temporary folder, starts it listening on a Unix socket in that folder only, and writes the
# libpq URL of a database the tests may use to STATE/url; "stop STATE" stops it and removes the
# folder. PostgreSQL refuses to run as root, so as root the server runs as the postgres user.
set -euo pipefail

action=${1:?start or stop}
state=${2:?the folder that keeps where the server runs}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ]; then
  echo "postgres_server.sh: no PostgreSQL server is installed (Debian's postgresql package)" >&2
  exit 1
fi
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u postgres --)
fi

stop() {
  [ -f "$state/folder" ] || return 0
  local folder
  folder=$(cat "$state/folder")
  if [ -d "$folder/data" ]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
  rm -f "$state/folder" "$state/url"
}

case "$action" in
  start)
    mkdir -p "$state"
    stop
    folder=$(mktemp -d /tmp/ethconf-postgres-XXXXXX)
    echo "$folder" > "$state/folder"
    if [ ${#as_owner[@]} -gt 0 ]; then
      chown postgres: "$folder"
    fi
    role=$(if [ ${#as_owner[@]} -gt 0 ]; then echo postgres; else id -un; fi)
    "${as_owner[@]}" "$bin/initdb" -D "$folder/data" -A trust -U "$role" --no-sync >"$folder/initdb.log" 2>&1 ||
      { cat "$folder/initdb.log" >&2; exit 1; }
    # Only the socket in the folder: no TCP port, nothing another machine could reach.
    "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w \
      -o "-k $folder -c listen_addresses='' -c fsync=off" start >/dev/null ||
      { cat "$folder/server.log" >&2; exit 1; }
    "${as_owner[@]}" "$bin/createdb" -h "$folder" -U "$role" ethconf_tests
    echo "postgresql:///ethconf_tests?host=$folder&user=$role" > "$state/url"
    ;;
  stop)
    stop
    ;;
  *)
    echo "postgres_server.sh: start or stop, not $action" >&2
    exit 2
    ;;
esac
