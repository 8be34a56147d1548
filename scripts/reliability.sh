#!/usr/bin/env bash
# The full fault and load runs against the real dorvanel-server; prints their figures
# (docs/reliability.md). Usage: scripts/reliability.sh [kill rounds] [clients] [seconds] [idle] [think ms]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)" --target reliability_faults reliability_load
# 1,000 idle connections need far more descriptors than the usual soft limit of 1024.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
export QT_QPA_PLATFORM=offscreen
echo "== Ausfälle: SIGKILL mitten in den setlkwnr-Aufrufen"
"$build/tests/reliability/reliability_faults" "${1:-20}" 1000 einzeln
"$build/tests/reliability/reliability_faults" "${1:-20}" 1000 zugleich
echo "== Last"
"$build/tests/reliability/reliability_load" "${2:-100}" "${3:-60}" "${4:-1000}" "${5:-0}"
