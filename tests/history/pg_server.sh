#!/usr/bin/env bash
# A throwaway PostgreSQL server for the history store's tests, on a Unix socket in a temporary
# folder (no TCP port), trust authentication inside that folder only.
#
#   pg_server.sh start STATE    starts it; writes the folder's path to STATE
#   pg_server.sh stop STATE     stops it and removes the folder
#
# PostgreSQL refuses to run as root: as root the server runs as the user postgres (runuser).
# Missing server binaries fail the start, unless KELVARA_NO_POSTGRES=1 says that PostgreSQL is
# deliberately unavailable (the PostgreSQL cases then skip).
set -euo pipefail
action="${1:?start or stop}"
state="${2:?state file}"
bindir="${KELVARA_PG_BINDIR:-/usr/lib/postgresql/15/bin}"
run=()
if [[ $(id -u) -eq 0 ]]; then
  run=(runuser -u postgres --)
fi

case "$action" in
  start)
    rm -f "$state"
    if [[ "${KELVARA_NO_POSTGRES:-0}" == 1 ]]; then
      echo "KELVARA_NO_POSTGRES=1: the history store's PostgreSQL cases are skipped"
      exit 0
    fi
    if [[ ! -x "$bindir/initdb" || ! -x "$bindir/pg_ctl" ]]; then
      echo "PostgreSQL's server programs are not in $bindir: install postgresql-15" \
           "(scripts/install-deps.sh does), or set KELVARA_NO_POSTGRES=1 to skip those cases" >&2
      exit 1
    fi
    dir="$(mktemp -d /tmp/kelvara-pg.XXXXXX)"
    if [[ $(id -u) -eq 0 ]]; then
      chown postgres: "$dir"
    fi
    if ! "${run[@]}" "$bindir/initdb" -D "$dir/data" -A trust -U kelvara_test -E UTF8 --no-sync \
         >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log" >&2
      rm -rf "$dir"
      exit 1
    fi
    if ! "${run[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
         -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c max_connections=200" \
         start >/dev/null; then
      cat "$dir/server.log" >&2 || true
      rm -rf "$dir"
      exit 1
    fi
    echo "$dir" >"$state"
    echo "PostgreSQL for the history tests: socket folder $dir"
    ;;
  stop)
    [[ -f "$state" ]] || exit 0
    dir="$(cat "$state")"
    rm -f "$state"
    if [[ "$dir" == /tmp/kelvara-pg.* && -d "$dir" ]]; then
      "${run[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
      rm -rf "$dir"
    fi
    ;;
  *)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
