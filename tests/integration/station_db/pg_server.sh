#!/usr/bin/env bash
# One PostgreSQL server for a run of the line database tests, in a private temporary directory
# with its Unix socket there and no TCP port.
#
#   pg_server.sh start STATE   initdb + pg_ctl start; writes the socket directory to STATE
#   pg_server.sh stop STATE    stops the server and removes its directory
#   pg_server.sh pause|resume STATE   stops the server keeping its data / starts it again
#   pg_server.sh freeze|thaw STATE    SIGSTOP / SIGCONT of the server's processes (by the PID in
#                                     postmaster.pid and its children): a hung server, no reset
#
# The server refuses to run as root, so as root it runs as the unprivileged user "nobody". Its
# superuser "quillark" logs in with the password in STATE.pgpass (scram-sha-256), which the tests
# hand to libpq through PGPASSFILE, as a line's stations would.
set -euo pipefail
cmd=$1
state=$(realpath -m "$2")
# The server's user may not be allowed into the build directory.
cd /
bin=/usr/lib/postgresql/15/bin
as_server=()
if [ "$(id -u)" -eq 0 ]; then
    as_server=(runuser -u nobody --)
fi

stop() {
    [ -f "$state" ] || return 0
    dir=$(cat "$state")
    if [ -d "$dir/data" ]; then
        "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    rm -f "$state" "$state.pgpass"
}

case "$cmd" in
start)
    stop
    dir=$(mktemp -d /tmp/quillark-pg.XXXXXX)
    echo "$dir" > "$state"
    printf 'line-secret\n' > "$dir/pw"
    if [ "${#as_server[@]}" -gt 0 ]; then
        chown -R nobody "$dir"
    fi
    chmod 700 "$dir"
    "${as_server[@]}" "$bin/initdb" -D "$dir/data" -U quillark --pwfile="$dir/pw" --auth=scram-sha-256 \
        -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pw"
    # The socket directory must be reachable by the tests' user too.
    chmod 711 "$dir"
    "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -k $dir " start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    umask 077
    printf '*:*:*:quillark:line-secret\n' > "$state.pgpass"
    echo "PostgreSQL running, socket in $dir"
    ;;
stop)
    stop
    ;;
pause)
    # The server goes away (as in a crash or a power cut: no clean shut-down, the connections
    # are cut) and comes back with its data after crash recovery.
    "${as_server[@]}" "$bin/pg_ctl" -D "$(cat "$state")/data" -m immediate -w stop >/dev/null
    ;;
resume)
    dir=$(cat "$state")
    "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -k $dir" start >/dev/null
    ;;
freeze|thaw)
    dir=$(cat "$state")
    [ -f "$dir/data/postmaster.pid" ] || exit 0
    main=$(head -n 1 "$dir/data/postmaster.pid")
    children=$(pgrep -P "$main" || true)
    if [ "$cmd" = freeze ]; then
        # The main process first, so it starts no new child meanwhile.
        kill -STOP "$main"
        [ -z "$children" ] || kill -STOP $children
    else
        [ -z "$children" ] || kill -CONT $children
        kill -CONT "$main"
    fi
    ;;
*)
    echo "usage: $0 start|stop|pause|resume|freeze|thaw STATE" >&2
    exit 2
    ;;
esac
