#!/usr/bin/env bash
# Everything the 32-bit Windows build needs, installed only where it is missing:
#
#   - the MinGW-w64 i686 compilers (posix thread variant) and nasm (for the SIMD
#     code of libjpeg-turbo);
#   - 32-bit Wine and Xvfb, to run the Windows programs and tests, with
#     Debian's i386 Mesa drivers, without which Wine's Direct3D 9 answers
#     D3DERR_NOTAVAILABLE (the accelerated renderer's tests draw through it);
#   - libjpeg-turbo (the libjpeg 6b interface), libtiff and GoogleTest,
#     cross-built as static libraries from the distribution's own source
#     packages into a cache outside the checkout:
#         ~/.cache/varnel/mingw-deps/<libjpeg-turbo>-<tiff>-gtest<googletest>
#     with "current" beside it pointing at the one in use (the windows preset
#     looks there).  A prefix is built once; delete it to build it again.
#
# Sources come only from the package archive, through apt.  Safe to run again:
# a second run changes nothing and takes well under a second.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=$HOME/.cache/varnel
deps_root=$cache/mingw-deps
toolchain=$repo/cmake/mingw-i686.cmake
jobs=$(nproc)

sudo=
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi

log() { printf 'windows-deps: %s\n' "$*"; }

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# ---- System packages ---------------------------------------------------------

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    log "apt-get update"
    $sudo apt-get update -qq
    apt_updated=1
  fi
}

# Source entries: the same archives and suites as the binary entries.
add_source_entries() {
  local list=/etc/apt/sources.list.d/debian.sources
  local out=/etc/apt/sources.list.d/debian-src.sources
  if grep -Eqs '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
     grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    return 1
  fi
  [ -f "$list" ] || { log "no $list to take the source entries from"; exit 1; }
  log "adding source entries to $out"
  # One stanza per binary stanza, with its type changed; comments dropped.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*deb/ {
         out = ""
         n = split($0, lines, "\n")
         for (i = 1; i <= n; i++) {
           if (lines[i] ~ /^#/) continue
           if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
           out = out lines[i] "\n"
         }
         printf "%s\n", out
       }' "$list" | $sudo tee "$out" >/dev/null
  return 0
}

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture"
  $sudo dpkg --add-architecture i386
  need_update=1
fi
if add_source_entries; then need_update=1; fi

packages=(gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix nasm wine wine32:i386 wine64 xvfb googletest
  libgl1-mesa-dri:i386 libglx-mesa0:i386 libgl1:i386)
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ "$need_update" -eq 1 ] || [ "${#missing[@]}" -gt 0 ]; then apt_update; fi
if [ "${#missing[@]}" -gt 0 ]; then
  log "installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# ---- Versions of the sources -------------------------------------------------

# Version (without epoch) of the source package that `apt-get source` takes: the
# highest one the source lists know.
source_version() {
  local versions best= v
  versions=$(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')
  if [ -z "$versions" ]; then
    apt_update
    versions=$(apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p')
  fi
  for v in $versions; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  printf '%s' "${best#*:}"
}

# The upstream part of a version: what the upstream tarball holds.
upstream() { local v=${1#*:}; printf '%s' "${v%-*}"; }

jpeg_version=$(source_version libjpeg-turbo)
tiff_version=$(source_version tiff)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
[ -n "$jpeg_version" ] && [ -n "$tiff_version" ] || { log "source versions not found"; exit 1; }
jpeg_upstream=$(upstream "$jpeg_version")
tiff_upstream=$(upstream "$tiff_version")

# Keyed by what is built: the upstream releases, and GoogleTest as installed.
prefix=$deps_root/$jpeg_upstream-$tiff_upstream-gtest$gtest_version

# ---- Cross-built libraries ---------------------------------------------------

mkdir -p "$deps_root"
exec 9>"$deps_root/.lock"
flock 9   # one build at a time

if [ ! -f "$prefix/.complete" ]; then
  work=$(mktemp -d "$deps_root/.build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  rm -rf "$prefix"

  log "downloading the sources of libjpeg-turbo $jpeg_upstream and tiff $tiff_upstream"
  # A Debian part of a source package may be missing from the archive while the
  # upstream tarball arrives; the build needs only the upstream tarball.
  (cd "$work" && apt-get source --download-only -qq libjpeg-turbo tiff >/dev/null 2>&1) || true

  unpack() {   # unpack <package> <upstream version> <dir>
    local tarball
    tarball=$(ls "$work/$1_$2".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)
    [ -n "$tarball" ] || { log "no upstream tarball of $1 $2 arrived"; exit 1; }
    mkdir -p "$3"
    tar -xf "$tarball" -C "$3" --strip-components=1
  }

  cross_cmake() {   # cross_cmake <source> <build> <options...>
    local src=$1 build=$2
    shift 2
    cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.log" 2>&1 &&
    cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 &&
    cmake --install "$build" >>"$build.log" 2>&1 ||
      { tail -n 40 "$build.log"; log "building $src failed"; exit 1; }
  }

  cd "$work"
  unpack libjpeg-turbo "$jpeg_upstream" "$work/jpeg"
  unpack tiff "$tiff_upstream" "$work/tiff"

  log "building libjpeg-turbo, libtiff and GoogleTest"
  # libjpeg-turbo without WITH_JPEG8: the libjpeg 6b interface.
  cross_cmake "$work/jpeg" "$work/jpeg-build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON &
  # libtiff with no optional codec, so the static library needs nothing else.
  cross_cmake "$work/tiff" "$work/tiff-build" \
    -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=OFF \
    -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF &
  cross_cmake /usr/src/googletest "$work/gtest-build" -DBUILD_SHARED_LIBS=OFF &
  for job in $(jobs -p); do wait "$job"; done

  printf 'libjpeg-turbo %s (source package %s)\ntiff %s (source package %s)\ngoogletest %s\n' \
    "$jpeg_upstream" "$jpeg_version" "$tiff_upstream" "$tiff_version" "$gtest_version" \
    >"$prefix/.complete"
  log "installed into $prefix"
fi

ln -sfn "$(basename "$prefix")" "$deps_root/current"
log "ready: $deps_root/current -> $(basename "$prefix")"
