#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests: its own cluster in a temporary folder,
# reachable only through a Unix socket in that folder (no TCP port), run as an
# unprivileged user (the server refuses to run as root).
#
#   pg-test-server.sh ensure <state-dir>   start it unless it runs; prints the conninfo
#   pg-test-server.sh stop <state-dir>     stop it and remove the folder
#
# Safe to call from several test processes at once (one flock per state folder).
# Connections use trust authentication on the socket: only the folder's owner and root
# reach it. The database "datmove" is created empty; tests make their own schemas or
# databases inside.
set -euo pipefail
action=${1:?usage: pg-test-server.sh ensure|stop <state-dir>}
state=${2:?usage: pg-test-server.sh ensure|stop <state-dir>}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bindir/initdb" ] || { echo "pg-test-server: no PostgreSQL server installed (apt-get install postgresql)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

mkdir -p "$state"
exec 9>"$state/.lock"
flock 9

data=$state/data
sock=$state
conninfo="host=$sock port=5432 dbname=datmove user=postgres"
[ "$(id -u)" -eq 0 ] || conninfo="host=$sock port=5432 dbname=datmove user=$(id -un)"

case $action in
  ensure)
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$state"; chmod 700 "$state"; fi
    if [ ! -f "$data/PG_VERSION" ]; then
      user=postgres; [ "$(id -u)" -eq 0 ] || user=$(id -un)
      as_owner "$bindir/initdb" -D "$data" -U "$user" -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$state/initdb.log" 2>&1 \
        || { cat "$state/initdb.log" >&2; exit 1; }
    fi
    if ! as_owner "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then
      as_owner "$bindir/pg_ctl" -D "$data" -l "$state/server.log" -w -t 60 9>&- \
        -o "-k $sock -c listen_addresses= -c port=5432 -c max_connections=300 -c fsync=on" start >/dev/null \
        || { cat "$state/server.log" >&2; exit 1; }
    fi
    if ! as_owner "$bindir/psql" -h "$sock" -p 5432 -d postgres -Atqc "select 1 from pg_database where datname='datmove'" | grep -q 1; then
      as_owner "$bindir/createdb" -h "$sock" -p 5432 datmove
    fi
    echo "$conninfo"
    ;;
  stop)
    if [ -f "$data/PG_VERSION" ]; then as_owner "$bindir/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$state"
    ;;
  *) echo "pg-test-server: unknown action $action" >&2; exit 2 ;;
esac
