#!/usr/bin/env bash
# Builds the examples against a staged install of the release build, once
# with CMake (find_package) and once with pkg-config, and runs each program
# and the Python examples on the virtual camera.  Fails when one does.
# Usage: scripts/examples.sh   (after the release preset is built)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
stage=$root/build/stage
work=$root/build/examples
rm -rf "$stage" "$work"
mkdir -p "$work/out"

echo "== examples: install into build/stage"
cmake --install build/release --prefix "$stage/usr" >"$work/install.log"
prefix=$stage/usr
python_dir=$(cd "$prefix" && ls -d lib/python3*/dist-packages | head -n 1)

echo "== examples: build with CMake and with pkg-config"
cmake -S examples -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$work/cmake.log"
cmake --build "$work/cmake" -j "$(nproc)" >>"$work/cmake.log"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C examples BUILD="$work/pkg-config" \
  >"$work/pkg-config.log"

# Each run: its command, then a file it must have written (or -).
run() {
  local file=$1
  shift
  echo "-- $*"
  "$@"
  if [[ $file != - && ! -s $file ]]; then
    echo "examples: $* wrote no $file" >&2
    return 1
  fi
}

# The staged kit and its virtual camera only: no kit of the build on the way.
unset VARNEL_SDK_LIBRARY
export QEL_SIM_CAMERAS='type=5,fps=50'  # frames of 752 x 480
export QEL_SIM_MACHINE=process          # beside any other program using camera 0
out=$work/out
for build in cmake pkg-config; do
  echo "== examples: the $build build"
  bin=$work/$build
  run - "$bin/count_frames" 1
  run "$out/$build.jpg" "$bin/snapshot" "$out/$build.jpg"
  run "$out/$build.avi" "$bin/record" "$out/$build.avi" 1
  run "$out/$build-camera.avi" "$bin/camera" "$out/$build-camera"
done
echo "== examples: Python"
export PYTHONPATH=$prefix/$python_dir
run - /usr/bin/python3 examples/python/frames.py
QEL_SIM_CAMERAS='type=4,fps=50' run "$out/grey16.tif" /usr/bin/python3 examples/python/tiff16.py \
  "$out/grey16.tif"
run "$out/colour48.tif" /usr/bin/python3 examples/python/tiff16.py "$out/colour48.tif"
rm -f "$out"/*.avi  # checked; no need to keep them
echo "== examples: all ran"
