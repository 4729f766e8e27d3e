#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds Debian's libxmp with the KWZ depacker and installs it into PREFIX
# (the library, xmp.h and libxmp.pc).
#
#   integrations/libxmp/build.sh PREFIX
#
# Where libunkwz comes from (the static library is linked into libxmp.so):
#   UNKWZ_PREFIX     a `cmake --install` of unkwz (PREFIX/include/unkwz.h and
#                    PREFIX/lib*/libunkwz.a); the default is PREFIX itself
#   UNKWZ_BUILD_DIR  or a CMake build directory of unkwz (its libunkwz.a, and
#                    the header from the source tree)
# Also read: LIBXMP_WORK_DIR (where the source package is fetched and built,
# default PREFIX/.libxmp-build; downloaded files are kept there and reused),
# CFLAGS and LDFLAGS (default: Debian's build flags), JOBS (default 8).
#
# The source package comes from `apt-get source libxmp`, which needs a
# deb-src entry for the same suites as the binary packages (scripts/setup.sh
# adds one), and dpkg-dev, autoconf and patch.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
jobs=${JOBS:-8}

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
unkwz_libs="$unkwz_lib $(pkg-config --libs vorbis ogg) -lm -lpthread"

# ---- the source package -----------------------------------------------------
work=${LIBXMP_WORK_DIR:-$prefix/.libxmp-build}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work"
if ! ls libxmp_*.dsc >/dev/null 2>&1; then
  if ! apt-get source --download-only libxmp; then
    echo "$0: apt-get source libxmp failed: it needs a deb-src entry for the" \
         "suites of the binary packages (see scripts/setup.sh) and dpkg-dev" >&2
    exit 1
  fi
fi
dsc=$(ls libxmp_*.dsc | sort | tail -n 1)
rm -rf source
dpkg-source --no-check -x "$dsc" source >/dev/null

# ---- the depacker -----------------------------------------------------------
cd source
if ! patch -p1 --forward --dry-run <"$here/kwz-depacker.patch" >/dev/null; then
  echo "$0: kwz-depacker.patch does not apply to $dsc" >&2
  exit 1
fi
patch -p1 --forward --quiet <"$here/kwz-depacker.patch"
# The patch carries a copy of the depacker; it must be the one kept here.
if ! cmp -s src/depackers/kwz.c "$here/kwz.c"; then
  echo "$0: the depacker in kwz-depacker.patch differs from $here/kwz.c" >&2
  exit 1
fi

# ---- build and install, as debian/rules does -----------------------------------
autoreconf -f -i >/dev/null 2>&1
if [ -z "${CFLAGS+set}" ] && command -v dpkg-buildflags >/dev/null; then
  CFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
  CPPFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  LDFLAGS=${LDFLAGS:-$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)}
  export CFLAGS CPPFLAGS LDFLAGS
fi
./configure --prefix="$prefix" --libdir="$prefix/lib" --with-unkwz \
  UNKWZ_CFLAGS="-I$unkwz_include" UNKWZ_LIBS="$unkwz_libs" >configure.out 2>&1 || {
  cat configure.out >&2
  exit 1
}
make -j "$jobs" >make.out 2>&1 || {
  tail -n 40 make.out >&2
  exit 1
}
make install >/dev/null
echo "libxmp with the KWZ depacker installed in $prefix"
