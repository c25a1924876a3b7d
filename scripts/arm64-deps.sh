#!/usr/bin/env bash
# Everything the arm64 Linux build needs, installed only where it is missing:
#
#   - the arm64 architecture in dpkg, for the multiarch development packages;
#   - Debian's cross compilers for aarch64-linux-gnu and qemu-user, which runs
#     the arm64 programs of the tests (this machine has no binfmt_misc);
#   - the arm64 development packages of what the kit, its tests and its
#     benchmarks link: libtiff, libjpeg-turbo, Xlib with MIT-SHM, GoogleTest and
#     Google Benchmark;
#   - arm64 Mesa (libGL with llvmpipe), which the kit loads at run time for the
#     accelerated renderer and its tests draw with under Xvfb.
#
# The :arm64 packages must have the same version as their amd64 twins, so
# installing them may upgrade a few amd64 packages (linux-libc-dev and the like).
# Safe to run again: a second run changes nothing and asks no package server.
set -euo pipefail

sudo=
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi

log() { printf 'arm64-deps: %s\n' "$*"; }

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  log "adding the arm64 architecture"
  $sudo dpkg --add-architecture arm64
fi

packages=(
  gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user
  libtiff-dev:arm64 libjpeg62-turbo-dev:arm64
  libx11-dev:arm64 libxext-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
  libgl1:arm64 libglx-mesa0:arm64 libgl1-mesa-dri:arm64
)
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  log "all ${#packages[@]} packages are installed"
  exit 0
fi
log "apt-get update"
$sudo apt-get update -qq
log "installing ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
