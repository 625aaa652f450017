#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (C++ and page).
# VRL_VANILLA_DIR, VRL_ORACLE_DIR and VRL_REALDATA_DIR name the data folders
# (default ../shared/vanilla, oracle, realdata beside the project root).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${VRL_BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/data_folders.sh"
vrl_require_data_folders VRL_VANILLA_DIR VRL_ORACLE_DIR VRL_REALDATA_DIR
"$ROOT/scripts/setup.sh" --for-tests || { echo "test.sh: installing dependencies failed"; exit 1; }
"$ROOT/scripts/build.sh" --with-tests || { echo "test.sh: build failed"; exit 1; }

LOG="$BUILD/ctest.log"
# Each test's time limit is set by the build (cmake/vrl.cmake), from the tests' one guard against a hang.
(cd "$BUILD" && ctest -j "$(nproc)" --output-on-failure) | tee "$LOG"
ctest_status=${PIPESTATUS[0]}
cpp_total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$LOG" | tail -1)
cpp_failed=$(sed -nE 's/.*, ([0-9]+) tests failed out of.*/\1/p' "$LOG" | tail -1)
cpp_total=${cpp_total:-0}; cpp_failed=${cpp_failed:-0}
[[ $ctest_status -ne 0 && $cpp_failed -eq 0 ]] && cpp_failed=1

page_passed=0; page_failed=0; page_status=0
if [[ -x "$ROOT/ui/run-tests.sh" ]]; then
  "$ROOT/ui/run-tests.sh" "$BUILD" | tee "$BUILD/page-tests.log"
  page_status=${PIPESTATUS[0]}
  page_passed=$(sed -nE 's/^page: ([0-9]+) passed, ([0-9]+) failed$/\1/p' "$BUILD/page-tests.log" | tail -1)
  page_failed=$(sed -nE 's/^page: ([0-9]+) passed, ([0-9]+) failed$/\2/p' "$BUILD/page-tests.log" | tail -1)
  page_passed=${page_passed:-0}; page_failed=${page_failed:-0}
  [[ $page_status -ne 0 && $page_failed -eq 0 ]] && page_failed=1
fi

passed=$((cpp_total - cpp_failed + page_passed))
failed=$((cpp_failed + page_failed))
echo "$passed passed, $failed failed"
[[ $ctest_status -eq 0 && $page_status -eq 0 ]]
