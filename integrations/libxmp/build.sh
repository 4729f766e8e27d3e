#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds Debian's libxmp with the KWZ depacker and installs it into PREFIX
# (the library, xmp.h and libxmp.pc).
#
#   integrations/libxmp/build.sh [--libxmp 4.5|4.6] PREFIX
#
# --libxmp picks the libxmp series: 4.5 (the default; Debian 12's, a patch
# for its FILE-based depackers) or 4.6 (Debian's next release; the patch
# written for libxmp upstream, see 4.6/README.md). The patch holds libxmp's
# own changes; the depacker itself, VERSION/kwz.c, is copied in.
#
# Where libunkwz comes from (the static library is linked into libxmp.so; it
# uses nothing of the C++ runtime):
#   UNKWZ_PREFIX     a `cmake --install` of unkwz (PREFIX/include/unkwz.h and
#                    PREFIX/lib*/libunkwz.a); the default is PREFIX itself
#   UNKWZ_BUILD_DIR  or a CMake build directory of unkwz (its libunkwz.a, and
#                    the header from the source tree)
# Also read: LIBXMP_WORK_DIR (where the source package is fetched and built,
# default PREFIX/.libxmp-build; downloaded files are kept there and reused),
# CFLAGS and LDFLAGS (default: Debian's build flags), JOBS (default 6).
#
# 4.6 is built twice: with CMake, whose build is installed after libxmp's
# own tests (ctest) pass, and with configure, whose `make check` runs the
# same tests; both must find libunkwz and turn the depacker on.
#
# The source package comes from `apt-get source`: 4.5 through the machine's
# own deb-src entries (scripts/setup.sh adds them), 4.6 through the apt
# configuration that scripts/setup-libxmp.sh makes for the next release's
# sources (LIBXMP_NEXT_APT_CONFIG, default /etc/apt/unkwz-trixie-src/apt.conf;
# without it, the machine's own entries). It also needs dpkg-dev, autoconf,
# automake, patch and, for 4.6, cmake. Every step that fails shows its own
# output.
set -eu

usage() {
  echo "usage: $0 [--libxmp 4.5|4.6] PREFIX" >&2
  exit 2
}
series=4.5
if [ "${1:-}" = --libxmp ]; then
  [ $# -ge 2 ] || usage
  series=$2
  shift 2
fi
case $series in 4.5 | 4.6) ;; *) usage ;; esac
[ $# -eq 1 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
jobs=${JOBS:-6}

# need COMMAND PACKAGE: stops with what to install when COMMAND is missing.
need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "$0: $1 not found: install the Debian package $2" \
         "(scripts/setup.sh installs it)" >&2
    exit 1
  fi
}
need apt-get apt
need dpkg-source dpkg-dev
need patch patch
need pkg-config pkg-config
need autoreconf autoconf
need aclocal automake
need make make
if [ "$series" = 4.6 ]; then need cmake cmake; fi

# step NAME COMMAND...: runs a build step with its output in NAME.log and, if
# it fails, shows the end of that output and stops.
step() {
  name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    echo "$0: $name failed ($*); the end of $work/$name.log:" >&2
    tail -n 40 "$work/$name.log" | sed 's/^/  /' >&2
    exit 1
  fi
}

# ---- libunkwz ---------------------------------------------------------------
if [ -n "${UNKWZ_BUILD_DIR:-}" ]; then
  unkwz_lib=$(cd "$UNKWZ_BUILD_DIR" && pwd)/libunkwz.a
  unkwz_include=$repo/include
else
  unkwz_prefix=$(cd "${UNKWZ_PREFIX:-$prefix}" && pwd)
  unkwz_include=$unkwz_prefix/include
  unkwz_lib=
  for dir in "$unkwz_prefix"/lib "$unkwz_prefix"/lib64 "$unkwz_prefix"/lib/*-linux-gnu; do
    if [ -f "$dir/libunkwz.a" ]; then unkwz_lib=$dir/libunkwz.a; break; fi
  done
fi
if [ -z "$unkwz_lib" ] || [ ! -f "$unkwz_lib" ] || [ ! -f "$unkwz_include/unkwz.h" ]; then
  echo "$0: libunkwz.a or unkwz.h not found: install unkwz into PREFIX or set" \
       "UNKWZ_PREFIX or UNKWZ_BUILD_DIR" >&2
  exit 1
fi
if ! ogg_vorbis=$(pkg-config --libs vorbis ogg 2>&1); then
  echo "$0: pkg-config finds no libvorbis: install libvorbis-dev ($ogg_vorbis)" >&2
  exit 1
fi
unkwz_libs="$unkwz_lib $ogg_vorbis -lm -lpthread -ldl"

# ---- the source package -----------------------------------------------------
work=${LIBXMP_WORK_DIR:-$prefix/.libxmp-build}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work"
# The newest source package of the series, as apt knows it; one fetched
# before is used again.
apt_config=
next_config=${LIBXMP_NEXT_APT_CONFIG:-/etc/apt/unkwz-trixie-src/apt.conf}
if [ "$series" = 4.6 ] && [ -f "$next_config" ]; then apt_config="-c $next_config"; fi
if ! ls libxmp_"$series".*.dsc >/dev/null 2>&1; then
  # shellcheck disable=SC2086 # $apt_config is empty or two words
  version=$(apt-cache $apt_config showsrc libxmp 2>/dev/null | sed -n 's/^Version: //p' |
            grep "^$series\\." | sort -V | tail -n 1) || true
  if [ -z "$version" ]; then
    echo "$0: apt knows no libxmp $series source package: run" \
         "scripts/setup-libxmp.sh (4.6) or scripts/setup.sh (4.5), which add" \
         "the deb-src entries and fetch their index" >&2
    exit 1
  fi
  # shellcheck disable=SC2086
  step fetch apt-get $apt_config source --download-only "libxmp=$version"
fi
dsc=$(ls libxmp_"$series".*.dsc | sort -V | tail -n 1)
rm -rf source
step unpack dpkg-source --no-check -x "$dsc" source

# ---- the depacker -----------------------------------------------------------
cd source
step patch-check patch -p1 --forward --dry-run -i "$here/$series/kwz-depacker.patch"
step patch patch -p1 --forward -i "$here/$series/kwz-depacker.patch"
cp "$here/$series/kwz.c" src/depackers/kwz.c
if [ "$series" = 4.6 ]; then cp "$here/4.6/test.kwz" test/test.kwz; fi

# ---- build and install ----------------------------------------------------------
if [ -z "${CFLAGS+set}" ] && command -v dpkg-buildflags >/dev/null; then
  CFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
  CPPFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  LDFLAGS=${LDFLAGS:-$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)}
  export CFLAGS CPPFLAGS LDFLAGS
fi
# configure, as debian/rules builds it.
step autoreconf autoreconf -f -i
# 4.6's option is off unless libunkwz is found: where the compiler does not
# find unkwz.h by itself, a configure without UNKWZ_LIBS must leave the
# depacker out (and so must CMake, below).
unkwz_elsewhere=0
if [ "$series" = 4.6 ] && ! echo '#include <unkwz.h>' | ${CC:-cc} -E - >/dev/null 2>&1; then
  unkwz_elsewhere=1
  step configure-without env PKG_CONFIG_LIBDIR=/nonexistent ./configure --prefix="$prefix"
  if grep -q 'HAVE_UNKWZ' Makefile; then
    echo "$0: configure turned the KWZ depacker on without libunkwz" >&2
    exit 1
  fi
fi
step configure ./configure --prefix="$prefix" --libdir="$prefix/lib" --with-unkwz \
  UNKWZ_CFLAGS="-I$unkwz_include" UNKWZ_LIBS="$unkwz_libs"
if ! grep -q 'HAVE_UNKWZ' Makefile; then
  echo "$0: configure did not turn the KWZ depacker on" >&2
  exit 1
fi
step make make -j "$jobs"
if [ "$series" = 4.5 ]; then
  step install make install
  echo "libxmp $series with the KWZ depacker installed in $prefix"
  exit 0
fi
step make-check make check

# 4.6 with CMake: libunkwz through its installed CMake package, as a player
# developer's machine has it, here a small stand-in for the static library.
cmake_pkg=$work/unkwz-cmake
mkdir -p "$cmake_pkg"
cat >"$cmake_pkg/unkwz-config.cmake" <<CMAKE
if(NOT TARGET unkwz::unkwz)
  add_library(unkwz::unkwz STATIC IMPORTED)
  set_target_properties(unkwz::unkwz PROPERTIES
    IMPORTED_LOCATION "$unkwz_lib"
    INTERFACE_INCLUDE_DIRECTORIES "$unkwz_include"
    INTERFACE_LINK_LIBRARIES "$(echo "$ogg_vorbis" | tr ' ' ';');m;pthread;dl")
endif()
CMAKE
if [ $unkwz_elsewhere = 1 ]; then
  rm -rf cmake-without
  step cmake-without cmake -S . -B cmake-without -Dunkwz_DIR="$work/none"
  if ! grep -q '^LIBXMP_WITH_UNKWZ:BOOL=OFF' cmake-without/CMakeCache.txt; then
    echo "$0: CMake turned the KWZ depacker on without libunkwz" >&2
    exit 1
  fi
  rm -rf cmake-without
fi
rm -rf cmake-build
# clang links the sanitizer runtimes into programs only, so a sanitized
# libxmp.so leaves their symbols to the program (libxmp's own check would
# link it with --no-undefined).
sanitized=
case "${CFLAGS:-}" in *-fsanitize=*) sanitized=-DHAVE_NO_UNDEFINED=OFF ;; esac
# shellcheck disable=SC2086 # $sanitized is empty or one word
step cmake-configure cmake -S . -B cmake-build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DWITH_UNIT_TESTS=ON \
  -Dunkwz_DIR="$cmake_pkg" $sanitized
if ! grep -q '^LIBXMP_WITH_UNKWZ:BOOL=ON' cmake-build/CMakeCache.txt; then
  echo "$0: CMake did not turn the KWZ depacker on" >&2
  exit 1
fi
step cmake-build cmake --build cmake-build -j "$jobs"
step ctest ctest --test-dir cmake-build --output-on-failure
step install cmake --install cmake-build
echo "libxmp $series with the KWZ depacker installed in $prefix"
