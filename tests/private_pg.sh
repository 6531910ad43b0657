#!/usr/bin/env bash
# A PostgreSQL server of one test's own, that the test may stop and start again at will.
#   private_pg.sh init DIR    make, start; prints "port password"
#   private_pg.sh stop DIR    stop at once, as a crashed or switched-off server would
#   private_pg.sh start DIR   start again on the same port
#   private_pg.sh freeze DIR  stop every process of the server where it stands (SIGSTOP)
#   private_pg.sh thaw DIR    let them go on
set -euo pipefail
cmd=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as=()
[ "$(id -u)" -eq 0 ] && as=(runuser -u postgres --)
start() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $(cat "$dir/port") -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
}
case $cmd in
  init)
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chmod 755 "$(dirname "$dir")"; chown postgres: "$dir"; fi
    password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
    "${as[@]}" sh -c "umask 077; printf '%s\n' '$password' > '$dir/pw'"
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' > "$dir/port"
    "${as[@]}" "$bin/initdb" -D "$dir/data" -U velk_fault --pwfile="$dir/pw" -E UTF8 --locale=C.UTF-8 \
      -A scram-sha-256 >"$dir/initdb.log" 2>&1
    start
    echo "$(cat "$dir/port") $password" ;;
  stop)
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null ;;
  start)
    start ;;
  freeze|thaw)
    pid=$(head -n 1 "$dir/data/postmaster.pid")
    sig=STOP; [ "$cmd" = thaw ] && sig=CONT
    # The server and its children: found by parent, never by name.
    kill -s "$sig" "$pid" $(ps -o pid= --ppid "$pid") ;;
esac
