# A throwaway PostgreSQL cluster for the tests and benchmarks, sourced by
# scripts/test-postgres.sh and scripts/bench.sh:
#
#     source "$root/scripts/pgcluster.sh"
#     trap pgcluster_stop EXIT
#     pgcluster_start -c fsync=off    # extra server options, may be none
#     echo "$pgcluster_url"
#
# initdb in a temporary folder, a free port on 127.0.0.1, database "dorvanel",
# user "postgres" without password. PostgreSQL refuses to run as root, so as
# root its programs run as nobody. pgcluster_stop stops it and removes the folder.

pgcluster_dir=""
pgcluster_port=""
pgcluster_url=""
pgcluster_bin=""
pgcluster_as=()

pgcluster_start() {
    pgcluster_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
    if [ -z "$pgcluster_bin" ] || [ ! -x "$pgcluster_bin/initdb" ]; then
        echo "PostgreSQL server programs not found under /usr/lib/postgresql" >&2
        return 1
    fi
    pgcluster_dir="$(mktemp -d /tmp/dorvanel-pg.XXXXXX)"
    pgcluster_as=()
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody:nogroup "$pgcluster_dir"
        pgcluster_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    local tmp="$pgcluster_dir"
    (cd "$tmp" && "${pgcluster_as[@]}" "$pgcluster_bin/initdb" -D "$tmp/data" -U postgres \
        --auth=trust -E UTF8 --locale=C.UTF-8 >"$tmp/initdb.log" 2>&1) ||
        { cat "$tmp/initdb.log" >&2; return 1; }

    # A free port: try random ones until the cluster starts on one.
    local candidate
    for _ in $(seq 1 20); do
        candidate=$((20000 + RANDOM % 40000))
        # Enough connections for parallel tests and 50 benchmark clients.
        if (cd "$tmp" && "${pgcluster_as[@]}" "$pgcluster_bin/pg_ctl" -D "$tmp/data" \
            -l "$tmp/server.log" -w -t 60 \
            -o "-p $candidate -k $tmp -c listen_addresses=127.0.0.1 -c max_connections=300 $*" \
            start >/dev/null); then
            pgcluster_port="$candidate"
            break
        fi
    done
    if [ -z "$pgcluster_port" ]; then
        echo "PostgreSQL did not start:" >&2
        cat "$tmp/server.log" >&2 || true
        return 1
    fi
    "$pgcluster_bin/createdb" -h 127.0.0.1 -p "$pgcluster_port" -U postgres dorvanel || return 1
    pgcluster_url="postgresql://postgres@127.0.0.1:$pgcluster_port/dorvanel"
}

pgcluster_stop() {
    if [ -n "$pgcluster_dir" ]; then
        "${pgcluster_as[@]}" "$pgcluster_bin/pg_ctl" -D "$pgcluster_dir/data" -m immediate stop \
            >/dev/null 2>&1 || true
        rm -rf "$pgcluster_dir"
    fi
    pgcluster_dir=""
    pgcluster_port=""
    pgcluster_url=""
}
