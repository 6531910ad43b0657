#!/usr/bin/env bash
# A PostgreSQL server of one test's own, that the test may stop and start again at will.
#   private_pg.sh init DIR     make, start; prints "port password"
#   private_pg.sh stop DIR     stop at once, as a crashed or switched-off server would
#   private_pg.sh start DIR    start again on the same port
#   private_pg.sh freeze DIR   stop every process of the server where it stands (SIGSTOP)
#   private_pg.sh thaw DIR     let them go on
#   private_pg.sh trust DIR DATABASE ROLE
#                              trust ROLE for DATABASE from loopback, before every other line
#   private_pg.sh hba DIR LINE...
#                              pg_hba.conf made of exactly these lines
# The same server as the primary of a synchronous streaming standby:
#   private_pg.sh pair DIR     make both, start both; prints "primary-port standby-port password"
#   private_pg.sh promote DIR  make the standby the primary (stop kills the primary)
#   private_pg.sh stop-all DIR stop whatever still runs
set -euo pipefail
cmd=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as=()
[ "$(id -u)" -eq 0 ] && as=(runuser -u postgres --)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
start() { # folder, port, more server options
  "${as[@]}" "$bin/pg_ctl" -D "$dir/$1" -l "$dir/$1.log" -w -t 60 \
    -o "-p $2 -k $dir -c listen_addresses=127.0.0.1 -c fsync=off ${3:-}" start >/dev/null
}
make_server() { # more options for its start
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chmod 755 "$(dirname "$dir")"; chown postgres: "$dir"; fi
  password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  "${as[@]}" sh -c "umask 077; printf '%s\n' '$password' > '$dir/pw'"
  free_port > "$dir/port"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U velk_fault --pwfile="$dir/pw" -E UTF8 --locale=C.UTF-8 \
    -A scram-sha-256 >"$dir/initdb.log" 2>&1
  start data "$(cat "$dir/port")" "$1"
}
case $cmd in
  init)
    make_server ""
    echo "$(cat "$dir/port") $password" ;;
  stop)
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null ;;
  start)
    start data "$(cat "$dir/port")" ;;
  freeze|thaw)
    pid=$(head -n 1 "$dir/data/postmaster.pid")
    sig=STOP; [ "$cmd" = thaw ] && sig=CONT
    # The server and its children: found by parent, never by name.
    kill -s "$sig" "$pid" $(ps -o pid= --ppid "$pid") ;;
  trust)
    hba=$dir/data/pg_hba.conf
    "${as[@]}" sh -c "{ printf 'host %s %s 127.0.0.1/32 trust\n' '$3' '$4'; cat '$hba'; } > '$hba.new' && mv '$hba.new' '$hba'"
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" reload >/dev/null ;;
  hba)
    hba=$dir/data/pg_hba.conf
    shift 2
    "${as[@]}" sh -c 'printf "%s\n" "$@" > "$0.new" && mv "$0.new" "$0"' "$hba" "$@"
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" reload >/dev/null ;;
  pair)
    # Synchronous on the primary's command line only, so that the promoted standby does not wait
    # for a standby of its own: a confirmed commit is on both servers.
    make_server "-c synchronous_standby_names=*"
    free_port > "$dir/standby.port"
    "${as[@]}" env PGPASSWORD="$password" "$bin/pg_basebackup" -h 127.0.0.1 -p "$(cat "$dir/port")" \
      -U velk_fault -D "$dir/standby" -R -X stream >"$dir/basebackup.log" 2>&1
    start standby "$(cat "$dir/standby.port")"
    echo "$(cat "$dir/port") $(cat "$dir/standby.port") $password" ;;
  promote)
    "${as[@]}" "$bin/pg_ctl" -D "$dir/standby" -w -t 60 promote >/dev/null ;;
  stop-all)
    for name in data standby; do
      [ -d "$dir/$name" ] && "${as[@]}" "$bin/pg_ctl" -D "$dir/$name" -m immediate -w stop >/dev/null 2>&1 || true
    done ;;
esac
