#!/usr/bin/env bash
# Checks the .deb of scripts/package.sh as a user meets it: installs it with
# apt-get, runs `varnel list`, builds the examples against the installed kit
# with CMake and with pkg-config (no paths given) and runs them, imports the
# Python package with the system's python3, then removes the package and
# checks that none of its files stays behind.  Needs root or sudo; refuses to
# run when varnelsdk is installed already (it would remove it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

deb=$(ls build/package/varnelsdk_*.deb 2>/dev/null | head -n 1)
[[ -n $deb ]] || { echo "check-package: no build/package/varnelsdk_*.deb (run scripts/package.sh)" >&2; exit 1; }
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || { echo "check-package: needs root or sudo" >&2; exit 1; }
  as_root=(sudo)
fi
if dpkg-query -W -f='${db:Status-Status}' varnelsdk 2>/dev/null | grep -qx installed; then
  echo "check-package: varnelsdk is installed already; remove it first" >&2
  exit 1
fi
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 \
    -y -q "$@" >/dev/null
}

# Its files, and its folders of its own (those named after it).
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ || $6 ~ /[Vv]arnel/ {print $6}' |
  sed 's|^\./|/|; s|/$||')
work=$root/build/package/check
rm -rf "$work"
mkdir -p "$work/out"
installed=0
trap '((installed)) && apt_get remove varnelsdk' EXIT

echo "== package: apt-get install ./$deb"
apt_get install --no-install-recommends "./$deb"
installed=1

export QEL_SIM_CAMERAS='type=5,fps=50'
export QEL_SIM_MACHINE=process  # beside any other program using camera 0
unset VARNEL_SDK_LIBRARY PYTHONPATH
varnel list
cmake -S examples -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log"
cmake --build "$work/cmake" >>"$work/cmake.log"
make -s -C examples BUILD="$work/pkg-config" >"$work/pkg-config.log"
for build in cmake pkg-config; do
  "$work/$build/count_frames" 1
  "$work/$build/snapshot" "$work/out/$build.bmp"
  [[ -s $work/out/$build.bmp ]] || { echo "check-package: no snapshot" >&2; exit 1; }
done
# As root, Python leaves its byte code beside the package: removal takes it too.
(cd "$work" && "${as_root[@]}" env -u PYTHONDONTWRITEBYTECODE QEL_SIM_CAMERAS="$QEL_SIM_CAMERAS" QEL_SIM_MACHINE=process \
  /usr/bin/python3 "$root/examples/python/frames.py")

echo "== package: apt-get remove varnelsdk"
apt_get remove varnelsdk
installed=0
left=()
for file in $files; do
  if [[ -e $file || -L $file ]]; then left+=("$file"); fi
done
if ((${#left[@]})); then
  echo "check-package: left behind: ${left[*]}" >&2
  exit 1
fi
echo "== package: installed, used and removed cleanly"
