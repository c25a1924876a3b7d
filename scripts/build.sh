#!/usr/bin/env bash
# Configures and builds the given CMake presets (default: release).
# Usage: scripts/build.sh [release|asan|tsan ...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

presets=("$@")
((${#presets[@]})) || presets=(release)
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "== build: $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done
