#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark summary.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
exec "${VRL_BUILD_DIR:-$ROOT/build}/bench/vrl_bench" "$@"
