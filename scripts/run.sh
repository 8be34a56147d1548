#!/usr/bin/env bash
# Installs what is missing, builds, starts dorvanel-server with the demo data on
# 127.0.0.1:1973 (unless a server already listens there), then the client.
# Arguments are passed to the client (e.g. "1 0 ABC demo" signs on at once).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

data="${DORVANEL_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/dorvanel-server}"
server_pid=""
if (exec 3<>/dev/tcp/127.0.0.1/1973) 2>/dev/null; then
    echo "dorvanel-server already runs on 127.0.0.1:1973"
else
    mkdir -p "$data"
    "$build/dbserver/dorvanel-server" --data "$data" --demo 2>>"$data/server.log" &
    server_pid=$!
    trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/1973) 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || { echo "dorvanel-server did not start, see $data/server.log"; exit 1; }
        sleep 0.2
    done
    echo "dorvanel-server runs on 127.0.0.1:1973 (data: $data, log: $data/server.log)"
fi
"$build/app/dorvanel" "$@"
