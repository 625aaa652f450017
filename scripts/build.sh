#!/usr/bin/env bash
# Configures and builds the release tree in build/: the programs and the page,
# plus the tests and benchmarks with --with-tests (BUILD_TESTING on).
# VRL_VANILLA_DIR, when set, names the vanilla data folder for the build;
# CMAKE_BUILD_PARALLEL_LEVEL, when set, the number of parallel jobs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VRL_BUILD_DIR:-$ROOT/build}"
testing=OFF
if [[ "${1:-}" == "--with-tests" ]]; then testing=ON; fi

options=(-DBUILD_TESTING="$testing")
if [[ -n "${VRL_VANILLA_DIR:-}" ]]; then options+=(-DVRL_VANILLA_DIR="$VRL_VANILLA_DIR"); fi
cached=$(sed -nE 's/^BUILD_TESTING:BOOL=(.*)$/\1/p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
if [[ ! -f "$BUILD/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}"
elif [[ "$cached" != "$testing" || -n "${VRL_VANILLA_DIR:-}" ]]; then
  cmake -S "$ROOT" -B "$BUILD" "${options[@]}"
fi
cmake --build "$BUILD" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "Build is in $BUILD"
