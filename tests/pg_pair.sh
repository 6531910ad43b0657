#!/usr/bin/env bash
# A primary and a streaming standby of one test's own, on loopback, replicating synchronously.
#   pg_pair.sh init DIR      make both, start both; prints "primary-port standby-port password"
#   pg_pair.sh kill DIR      stop the primary at once, as a crash would
#   pg_pair.sh promote DIR   make the standby the primary
#   pg_pair.sh stop DIR      stop whatever still runs
set -euo pipefail
cmd=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as=()
[ "$(id -u)" -eq 0 ] && as=(runuser -u postgres --)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
start() { # name port extra-options
  "${as[@]}" "$bin/pg_ctl" -D "$dir/$1" -l "$dir/$1.log" -w -t 60 \
    -o "-p $2 -k $dir -c listen_addresses=127.0.0.1 -c fsync=off $3" start >/dev/null
}
case $cmd in
  init)
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chmod 755 "$(dirname "$dir")"; chown postgres: "$dir"; fi
    password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
    "${as[@]}" sh -c "umask 077; printf '%s\n' '$password' > '$dir/pw'"
    free_port > "$dir/primary.port"
    free_port > "$dir/standby.port"
    "${as[@]}" "$bin/initdb" -D "$dir/primary" -U velk_fault --pwfile="$dir/pw" -E UTF8 --locale=C.UTF-8 \
      -A scram-sha-256 >"$dir/initdb.log" 2>&1
    # Synchronous on the primary's command line only, so that the promoted standby does not wait
    # for a standby of its own: a confirmed commit is on both servers.
    start primary "$(cat "$dir/primary.port")" "-c synchronous_standby_names=*"
    "${as[@]}" env PGPASSWORD="$password" "$bin/pg_basebackup" -h 127.0.0.1 -p "$(cat "$dir/primary.port")" \
      -U velk_fault -D "$dir/standby" -R -X stream >"$dir/basebackup.log" 2>&1
    start standby "$(cat "$dir/standby.port")" ""
    echo "$(cat "$dir/primary.port") $(cat "$dir/standby.port") $password" ;;
  kill)
    "${as[@]}" "$bin/pg_ctl" -D "$dir/primary" -m immediate -w stop >/dev/null ;;
  promote)
    "${as[@]}" "$bin/pg_ctl" -D "$dir/standby" -w -t 60 promote >/dev/null ;;
  stop)
    for name in primary standby; do
      "${as[@]}" "$bin/pg_ctl" -D "$dir/$name" -m immediate -w stop >/dev/null 2>&1 || true
    done ;;
esac
