#!/usr/bin/env bash
# Installs what is missing, builds the programs and the page (no tests), and
# starts the desktop program.
# Arguments are passed to the program (e.g. --no-window).
# VRL_VANILLA_DIR names the game's data folder the programs carry (default
# ../shared/vanilla beside the project root).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/data_folders.sh"
vrl_require_data_folders VRL_VANILLA_DIR
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
exec "${VRL_BUILD_DIR:-$ROOT/build}/app/veyra_relief_lab_next" "$@"
