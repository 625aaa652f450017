#!/usr/bin/env bash
# Configures and builds the release tree in build/: the programs and the page,
# plus the tests and benchmarks with --with-tests (BUILD_TESTING on, warnings
# as errors).
# VRL_VANILLA_DIR, VRL_ORACLE_DIR and VRL_REALDATA_DIR name the data folders
# for the build (default ../shared/vanilla, oracle, realdata beside the project
# root); the tests need all three, the programs only the vanilla data.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of parallel jobs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VRL_BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/data_folders.sh"
testing=OFF
if [[ "${1:-}" == "--with-tests" ]]; then testing=ON; fi
if [[ $testing == ON ]]; then
  vrl_require_data_folders VRL_VANILLA_DIR VRL_ORACLE_DIR VRL_REALDATA_DIR
else
  vrl_require_data_folders VRL_VANILLA_DIR
fi

# What the build folder must be configured with. Warnings stay errors once
# the tests were built, so that switching back to the programs only does not
# compile everything again.
declare -A wanted=(
  [BUILD_TESTING]="$testing"
  [VRL_VANILLA_DIR]="$VRL_VANILLA_DIR"
  [VRL_ORACLE_DIR]="$VRL_ORACLE_DIR"
  [VRL_REALDATA_DIR]="$VRL_REALDATA_DIR"
)
if [[ $testing == ON ]]; then wanted[CMAKE_COMPILE_WARNING_AS_ERROR]=ON; fi

options=()
stale=0
for name in "${!wanted[@]}"; do
  options+=(-D"$name=${wanted[$name]}")
  cached=$(sed -nE "s/^$name:[A-Z]+=(.*)\$/\\1/p" "$BUILD/CMakeCache.txt" 2>/dev/null || true)
  if [[ "$cached" != "${wanted[$name]}" ]]; then stale=1; fi
done
if [[ ! -f "$BUILD/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}"
elif ((stale)); then
  cmake -S "$ROOT" -B "$BUILD" "${options[@]}"
fi
cmake --build "$BUILD" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "Build is in $BUILD"
