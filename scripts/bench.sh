#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (Release) into build-bench/
# (or $BUILD_DIR) and runs them one after the other. Each prints its figures
# and its ratio against a baseline measured in the same run; everything also
# goes to bench-results.txt in the build folder. Arguments pick benchmarks by
# name (e.g. "scripts/bench.sh refresh memory"); none runs them all.
# --postgres runs them on SQLite and then once more with the server on a
# throwaway PostgreSQL cluster (scripts/pgcluster.sh, default durability),
# --postgres-only only the latter. grid_fill, xecute and passwordhash need no server and run once.
# refresh, speichern and startup also run through a proxy that stands for a
# wide-area link (bench/common/wanproxy.h), by default 10 ms one way and
# 100 Mbit/s: --wan MS,MBIT sets other values, --no-wan leaves it out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
# Only the benchmarks need libpq: the PostgreSQL baseline of "Speichern" and
# the refresh's floor on PostgreSQL.
"$root/scripts/install-deps.sh" libpq-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target benchmarks -j"$(nproc)"

backends=(sqlite)
benchmarks=()
wan=10,100
expect_wan=0
for arg in "$@"; do
    if [ "$expect_wan" = 1 ]; then
        wan="$arg"
        expect_wan=0
        continue
    fi
    case "$arg" in
    --postgres) backends=(sqlite postgres) ;;
    --postgres-only) backends=(postgres) ;;
    --wan) expect_wan=1 ;;
    --no-wan) wan= ;;
    -*) echo "unknown option: $arg" >&2; exit 2 ;;
    *) benchmarks+=("$arg") ;;
    esac
done
[ ${#benchmarks[@]} -eq 0 ] &&
    benchmarks=(refresh speichern roundtrip clients memory startup liste grid_fill xecute passwordhash)
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
results="$build/bench-results.txt"
failed=()
{
    echo "dorvanel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
    echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) memory"
    # Other work on the machine inflates the absolute figures; the ratios hold better.
    echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$results"
run_all() { # $1: the backend's name for the headings
    for b in "${benchmarks[@]}"; do
        [ "$1" = PostgreSQL ] && { [ "$b" = grid_fill ] || [ "$b" = xecute ] || [ "$b" = passwordhash ]; } && continue
        echo | tee -a "$results"
        echo "[$1] $b" | tee -a "$results"
        args=()
        case "$b" in
        refresh | speichern | startup) [ -n "$wan" ] && args=(--wan "$wan") ;;
        esac
        if ! "$build/bench/$b" "${args[@]}" 2>&1 | tee -a "$results"; then
            failed+=("$b ($1)")
        fi
    done
}
for backend in "${backends[@]}"; do
    if [ "$backend" = sqlite ]; then
        run_all SQLite
    else
        source "$root/scripts/pgcluster.sh"
        trap pgcluster_stop EXIT
        # Default durability, as the baseline of "Speichern" assumes; no NOTICEs
        # from dropping the benchmarks' schemas in the figures.
        pgcluster_start -c client_min_messages=warning
        echo | tee -a "$results"
        version="$("$pgcluster_bin/postgres" --version | awk '{print $3}')"
        echo "PostgreSQL $version on port $pgcluster_port," \
            "load average now: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
        # The servers and fixtures of tests/support pick PostgreSQL from this.
        export DORVANEL_TEST_POSTGRES="$pgcluster_url"
        run_all PostgreSQL
        unset DORVANEL_TEST_POSTGRES
        pgcluster_stop
    fi
done
echo | tee -a "$results"
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]} (see above)" | tee -a "$results"
    exit 1
fi
echo "figures saved in $results"
