#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite of each given
# preset (default: release asan tsan).  Fails when any test fails.
# Usage: scripts/test.sh [release|asan|tsan ...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

presets=("$@")
((${#presets[@]})) || presets=(release asan tsan)
jobs=$(nproc)

bash scripts/install-deps.sh
bash scripts/build.sh "${presets[@]}"

failed=()
for preset in "${presets[@]}"; do
  echo "== test: $preset"
  if ! ctest --preset "$preset" -j "$jobs" --output-on-failure; then
    failed+=("$preset")
  fi
done

if ((${#failed[@]})); then
  echo "test: failures in ${failed[*]}" >&2
  exit 1
fi
