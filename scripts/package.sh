#!/usr/bin/env bash
# Builds the .deb of the kit: a build of its own in build/package (prefix /usr,
# no tests or benchmarks), packed by CPack into
# build/package/varnelsdk_<version>_<architecture>.deb.  Install it with
#   sudo apt-get install ./build/package/varnelsdk_*.deb
# and remove it with `sudo apt-get remove varnelsdk`.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
rm -f build/package/varnelsdk_*.deb
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build build/package -j "$(nproc)"
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/varnelsdk_*.deb
