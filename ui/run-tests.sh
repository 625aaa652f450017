#!/usr/bin/env bash
# Type-checks and lints the page, runs its unit tests (Vitest) and its end-to-end tests against the desktop program in
# <build-dir>, then prints "page: N passed, M failed" as its last line.
# Usage: ui/run-tests.sh <build-dir>
# Without a built program the end-to-end suite fails; VRL_ALLOW_NO_PROGRAM=1 skips it instead.
set -uo pipefail
UI="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?usage: ui/run-tests.sh <build-dir>}" 2>/dev/null && pwd || echo "$1")"
export VRL_BUILD_DIR="$BUILD"

if [[ ! -x "$UI/node_modules/.bin/vitest" ]]; then
  echo "ui/run-tests.sh: page dependencies are not installed (run scripts/setup.sh or npm ci in ui/)"
  echo "page: 0 passed, 1 failed"
  exit 1
fi

REPORTS="$(mktemp -d)"
trap 'rm -rf "$REPORTS"' EXIT
cd "$UI"

run_suite() { # name, extra vitest args...
  local name="$1"; shift
  echo "== page $name tests"
  node_modules/.bin/vitest run "$@" --reporter=default --reporter=json --outputFile.json="$REPORTS/$name.json"
}

echo "== page type check"
node_modules/.bin/vue-tsc --noEmit
typecheck_status=$?

echo "== page lint"
node_modules/.bin/eslint --max-warnings 0 src e2e '*.config.ts'
lint_status=$?

run_suite unit
unit_status=$?
run_suite e2e --config vitest.e2e.config.ts
e2e_status=$?

# Counts come from the JSON reports; a suite that crashed before writing one counts as one failure.
read -r passed failed < <(node -e '
  const fs = require("fs");
  let passed = 0, failed = 0;
  for (const [name, status] of [["unit", +process.argv[2]], ["e2e", +process.argv[3]]]) {
    const file = `${process.argv[1]}/${name}.json`;
    if (!fs.existsSync(file)) { failed += 1; continue; }
    const r = JSON.parse(fs.readFileSync(file, "utf8"));
    passed += r.numPassedTests;
    failed += r.numFailedTests;
    if (status !== 0 && r.numFailedTests === 0) failed += 1;
  }
  console.log(passed, failed);
' "$REPORTS" "$unit_status" "$e2e_status")

# The type check and the lint count as one check each.
for status in "$typecheck_status" "$lint_status"; do
  if [[ $status -eq 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "page: $passed passed, $failed failed"
[[ $typecheck_status -eq 0 && $lint_status -eq 0 && $unit_status -eq 0 && $e2e_status -eq 0 && $failed -eq 0 ]]
