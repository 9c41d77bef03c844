#!/usr/bin/env bash
# The whole test suite: set-up, build, then every stage of scripts/test-stages in order.
# Every stage runs even when an earlier one failed; the exit status says whether all passed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
scripts/build.sh || exit 1

failed=()
for stage in scripts/test-stages/*.sh; do
  [[ -e $stage ]] || continue
  echo "=== $(basename "$stage")"
  if ! bash "$stage"; then failed+=("$(basename "$stage")"); fi
done

if ((${#failed[@]})); then
  echo "FAILED stages: ${failed[*]}"
  exit 1
fi
echo "All test stages passed."
