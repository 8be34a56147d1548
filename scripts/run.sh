#!/usr/bin/env bash
# Installs what is missing, builds, starts dorvanel-server with the demo data on
# 127.0.0.1:1973 (unless a server already listens there), then the client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$build/app/dorvanel" "$@"
