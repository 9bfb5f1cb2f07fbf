#!/usr/bin/env bash
# One full transfer of N generated taxpayers (default 1,000; all seven export files) on
# each record store: the files of a fresh machine root, then a PostgreSQL server (the
# server a connection string in $SERVER_TRANSFER_PG names, else a throw-away one started
# with scripts/pg-test-server.sh). Prints the wall time of each run and their ratio.
#   bash bench/server_transfer.sh [BUILD_DIR] [TAXPAYERS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
taxpayers=${2:-1000}
work=$(mktemp -d /tmp/server-transfer.XXXXXX)
state=/tmp/dm-bench-pg-$$
trap 'rm -rf "$work"; [ -z "${SERVER_TRANSFER_PG:-}" ] && bash "$here/scripts/pg-test-server.sh" stop "$state" >/dev/null 2>&1 || true' EXIT

conninfo=${SERVER_TRANSFER_PG:-}
if [ -z "$conninfo" ]; then conninfo=$(bash "$here/scripts/pg-test-server.sh" ensure "$state" | tail -1); fi

# Installs into a fresh root (on `store`, empty for the files), generates the export,
# times the run; prints the seconds.
run() {
  local root=$work/$1 store=$2
  mkdir -p "$root"
  local words
  if [ -n "$store" ]; then
    words=$(DATMOVE_ROOT=$root "$build/datmove-tool" install --store "$store" | tail -1)
  else
    words=$(DATMOVE_ROOT=$root "$build/datmove-tool" install | tail -1)
  fi
  DATMOVE_ROOT=$root "$build/datmove-tool" gen-export --root "$root" --out 'C:\EXPORT' --taxpayers "$taxpayers" \
    --seed 11 >/dev/null
  local start end
  start=$(date +%s.%N)
  # shellcheck disable=SC2086  # the nine words, split as the installation printed them
  (cd / && DATMOVE_ROOT=$root DATMOVE_CWD='C:\IVASUITE\2020\IVA-2020' DATMOVE_OPEN= "$build/datmove" $words) \
    >"$root/run.out" 2>&1 || { echo "run on ${1} failed:" >&2; cat "$root/run.out" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}

# A schema of its own for the server run, so that earlier runs never count.
schema="bench_$$"
psql "$conninfo" -qAtc "SET client_min_messages TO warning; DROP SCHEMA IF EXISTS $schema CASCADE; CREATE SCHEMA $schema" >/dev/null
server="$conninfo options='-c search_path=$schema'"

files_s=$(run files "")
server_s=$(run server "$server")
awk -v n="$taxpayers" -v f="$files_s" -v s="$server_s" \
  'BEGIN { printf "taxpayers %d\nfiles  %8.1f s\nserver %8.1f s\nserver/files %.2fx\n", n, f, s, s / f }'
