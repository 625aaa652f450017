#!/usr/bin/env bash
# Fails when a C++ source differs from the layout the tree's .clang-format gives, naming each
# line that does. Usage: scripts/check_format.sh [clang-format program]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FORMAT="${1:-clang-format}"
cd "$ROOT"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$FORMAT" --dry-run --Werror
else
  find . -path ./build -prune -o -path ./ui/node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -r "$FORMAT" --dry-run --Werror
fi
