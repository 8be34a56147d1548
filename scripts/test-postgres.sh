#!/usr/bin/env bash
# Runs the server tests a second time against PostgreSQL: starts a throwaway
# cluster on a free port (in a temporary folder, removed afterwards), registers
# the tests marked POSTGRES again as <name>_postgres and runs those.
# Uses build/ (or $BUILD_DIR), built by scripts/test.sh or scripts/build.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"

source "$root/scripts/pgcluster.sh"
url=""
cleanup() {
    pgcluster_stop
    # Leave the build's test list as it was: no tests that need this cluster.
    if [ -n "$url" ]; then
        cmake -S "$root" -B "$build" -UDORVANEL_TEST_POSTGRES >/dev/null || true
    fi
}
trap cleanup EXIT

# Throwaway data: no fsync.
pgcluster_start -c fsync=off
url="$pgcluster_url"
port="$pgcluster_port"
echo "PostgreSQL on port $port"

[ -f "$build/CMakeCache.txt" ] || "$root/scripts/build.sh"
cmake -S "$root" -B "$build" -DDORVANEL_TEST_POSTGRES="$url" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" -L postgres
