#!/usr/bin/env bash
# Installs what is missing, builds, starts dorvanel-server with the demo data on
# 127.0.0.1:1973 (unless a dorvanel-server with the namespace QUARNO already
# listens there; anything else there stops the script), then the client.
# Arguments are passed to the client (e.g. "1 0 ABC demo" signs on at once).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

data="${DORVANEL_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/dorvanel-server}"
server_pid=""

# Says hello to what listens on 127.0.0.1:1973 for the namespace QUARNO and
# prints its answer's texts: a dorvanel-server that serves it answers with its
# name, anything else with an error or not at all.
hello_quarno() {
    local answer
    exec 3<>/dev/tcp/127.0.0.1/1973 || return 1
    # A frame: length 40, then the CBOR map
    # {"op": "hello", "id": 1, "version": 1, "namespace": "QUARNO"}.
    printf '\x00\x00\x00\x28\xa4\x62op\x65hello\x62id\x01\x67version\x01\x69namespace\x66QUARNO' >&3
    answer="$(timeout 3 dd bs=4096 count=1 <&3 2>/dev/null | LC_ALL=C tr -c '[:print:]' ' ')"
    exec 3<&-
    echo "$answer"
}

if (exec 3<>/dev/tcp/127.0.0.1/1973) 2>/dev/null; then
    answer="$(hello_quarno || true)"
    case "$answer" in
    *dorvanel-server*QUARNO* | *QUARNO*dorvanel-server*)
        echo "dorvanel-server already runs on 127.0.0.1:1973 with the namespace QUARNO" ;;
    *"existiert nicht"*)
        echo "The dorvanel-server on 127.0.0.1:1973 has no namespace QUARNO (it answered:" \
             "$(echo "$answer" | grep -o 'Namespace.*existiert nicht'))."
        echo "Start it with --demo for the demo data, or import the company's data (docs/server.md)."
        exit 1 ;;
    *)
        echo "Something other than a dorvanel-server listens on 127.0.0.1:1973; stop it, or start"
        echo "the client with the address of your server (dorvanel --help)."
        exit 1 ;;
    esac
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
