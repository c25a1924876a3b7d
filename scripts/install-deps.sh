#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Idempotent: when every package is already installed it changes nothing and
# asks no package server.
set -euo pipefail

packages=(
  cmake g++ make pkg-config                    # tool chain (CMake's default generator: make)
  libgtest-dev libgmock-dev googletest         # tests
  libbenchmark-dev                             # benchmarks
  libtiff-dev libjpeg62-turbo-dev              # the kit's TIFF and JPEG writers
  libx11-dev libxext-dev                       # the live view on X11 (Xlib, MIT-SHM)
  libgl-dev libgl1-mesa-dri                    # the accelerated renderer: GLX headers; Mesa (llvmpipe) for its tests
  libtiff-tools libjpeg-turbo-progs python3-pil  # independent readers of the images in tests
  ffmpeg                                       # ffprobe reads the recorded AVI files in tests
  xvfb xauth x11-utils                         # an X server for the live-view tests (xvfb-run needs xauth), xwininfo
  python3-numpy python3-pytest                 # the Python package (python/varnel) and its tests
  dpkg-dev file                                # the .deb of scripts/package.sh (dpkg-shlibdeps)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev  # the varnelsrc GStreamer element (gst/)
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good  # its tests: gst-launch, videoconvert, pngenc
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "install-deps: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
