#!/usr/bin/env bash
# Runs the server tests a second time against PostgreSQL: starts a throwaway
# cluster on a free port (in a temporary folder, removed afterwards), registers
# the tests marked POSTGRES again as <name>_postgres and runs those.
# Uses build/ (or $BUILD_DIR), built by scripts/test.sh or scripts/build.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL server programs not found under /usr/lib/postgresql" >&2
    exit 1
fi

tmp="$(mktemp -d /tmp/dorvanel-pg.XXXXXX)"
# PostgreSQL refuses to run as root: run its programs as an unprivileged user.
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$tmp"
    as_pg=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
url=""
cleanup() {
    "${as_pg[@]}" "$bin/pg_ctl" -D "$tmp/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$tmp"
    # Leave the build's test list as it was: no tests that need this cluster.
    if [ -n "$url" ]; then
        cmake -S "$root" -B "$build" -UDORVANEL_TEST_POSTGRES >/dev/null || true
    fi
}
trap cleanup EXIT

(cd "$tmp" && "${as_pg[@]}" "$bin/initdb" -D "$tmp/data" -U postgres --auth=trust \
    -E UTF8 --locale=C.UTF-8 >"$tmp/initdb.log" 2>&1) || { cat "$tmp/initdb.log" >&2; exit 1; }

# A free port: try random ones until the cluster starts on one.
port=""
for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 40000))
    # Throwaway data: no fsync; enough connections for parallel tests.
    if (cd "$tmp" && "${as_pg[@]}" "$bin/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
        -o "-p $candidate -k $tmp -c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=off" \
        start >/dev/null); then
        port="$candidate"
        break
    fi
done
if [ -z "$port" ]; then
    echo "PostgreSQL did not start:" >&2
    cat "$tmp/server.log" >&2 || true
    exit 1
fi
"$bin/createdb" -h 127.0.0.1 -p "$port" -U postgres dorvanel
url="postgresql://postgres@127.0.0.1:$port/dorvanel"
echo "PostgreSQL on port $port"

[ -f "$build/CMakeCache.txt" ] || "$root/scripts/build.sh"
cmake -S "$root" -B "$build" -DDORVANEL_TEST_POSTGRES="$url" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" -L postgres
