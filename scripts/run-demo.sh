#!/usr/bin/env bash
# Installs what is missing, builds the release preset and lists the cameras
# that the kit finds: with no camera library of the maker beside the kit, the
# virtual camera.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release
build/release/bin/varnel list
