#!/usr/bin/env bash
# Runs a command beside 3 x nproc busy loops, as on a machine that other
# builds and browsers keep busy, and ends the loops however the command ends;
# the command's exit status is this script's. Not part of CI: it shows that
# the tests wait for what they need, not for a time.
# Usage: scripts/busy_loops.sh <command> [arguments...]
#   e.g. scripts/busy_loops.sh ./test.sh
set -uo pipefail
if (($# == 0)); then
  echo "usage: scripts/busy_loops.sh <command> [arguments...]" >&2
  exit 2
fi

count=$((3 * $(nproc)))
loops=()
end_loops() {
  if ((${#loops[@]})); then
    kill "${loops[@]}" 2>/dev/null
    wait "${loops[@]}" 2>/dev/null
  fi
  loops=()
}
trap end_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Each loop also ends by itself once this script is gone, even if it was killed.
for ((i = 0; i < count; i++)); do
  (while kill -0 $$ 2>/dev/null; do :; done) &
  loops+=($!)
done
echo "busy_loops.sh: $count busy loops beside: $*" >&2

"$@"
