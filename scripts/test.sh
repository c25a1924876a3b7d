#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite of each given
# preset (default: release asan tsan windows arm64, native builds first).  Fails
# when any test fails.  The windows preset cross-builds the 32-bit DLL and its
# tests and runs them under Wine (scripts/windows-deps.sh installs what it
# needs); the arm64 preset cross-builds for 64-bit ARM Linux and runs the tests
# under qemu-user (scripts/arm64-deps.sh).
# Usage: scripts/test.sh [release|asan|tsan|windows|arm64 ...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

presets=("$@")
((${#presets[@]})) || presets=(release asan tsan windows arm64)
jobs=$(nproc)

windows=0
arm64=0
for preset in "${presets[@]}"; do
  [[ "$preset" == windows ]] && windows=1
  [[ "$preset" == arm64 ]] && arm64=1
done

bash scripts/install-deps.sh
if ((windows)); then bash scripts/windows-deps.sh; fi
if ((arm64)); then bash scripts/arm64-deps.sh; fi
bash scripts/build.sh "${presets[@]}"

failed=()
for preset in "${presets[@]}"; do
  echo "== test: $preset"
  if ! ctest --preset "$preset" -j "$jobs" --output-on-failure; then
    failed+=("$preset")
  fi
  if [[ "$preset" == release ]]; then
    # The Python package over the release build's kit, with Debian's numpy and
    # pytest (in /usr/bin/python3).  Any failure counts, also "no tests" (5).
    echo "== test: python (release)"
    if ! VARNEL_TEST_BIN="$PWD/build/release/bin" /usr/bin/python3 -m pytest -q \
        -p no:cacheprovider python/tests; then
      failed+=(python)
    fi
    # The examples against a staged install (CMake and pkg-config), then the
    # .deb: installed, used and removed.
    echo "== test: examples (release)"
    bash scripts/examples.sh || failed+=(examples)
    echo "== test: package"
    { bash scripts/package.sh && bash scripts/check-package.sh; } || failed+=(package)
  fi
done
# Wine and its display would end by themselves a minute after the last test.
if ((windows)); then bash scripts/wine-run.sh --stop; fi

if ((${#failed[@]})); then
  echo "test: failures in ${failed[*]}" >&2
  exit 1
fi
