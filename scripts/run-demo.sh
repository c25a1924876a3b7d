#!/usr/bin/env bash
# Installs what is missing, builds the kit, the virtual camera and the varnel
# tool of the release preset (nothing else) and lists the cameras that the kit
# finds: with no camera library of the maker beside the kit, the virtual camera.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake --preset release
# Only what the demo runs: the kit, the virtual camera and the varnel tool.
cmake --build --preset release -j "$(nproc)" --target VarnelSDK QEL_USB_CMO varnel
build/release/bin/varnel list
