#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds the libraries a cross build of unkwz links (libogg, libvorbis) and
# those its tests use (googletest, libxmp) for one target, from Debian's
# source packages, as static libraries installed under PREFIX. The sources
# come from `apt-get source` (needs a deb-src entry: scripts/setup-cross.sh)
# and are kept under PREFIX/../src, so a second run builds nothing.
#
#   scripts/cross-deps.sh TARGET PREFIX
#
# TARGET is windows-x86_64, windows-i686 or s390x.
set -eu
target="$1"
prefix="$2"
jobs=${JOBS:-8}

case "$target" in
  windows-x86_64) host=x86_64-w64-mingw32; suffix=-posix ;;
  windows-i686) host=i686-w64-mingw32; suffix=-posix ;;
  s390x) host=s390x-linux-gnu; suffix= ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
# The POSIX thread model of MinGW-w64 gives the tests std::thread; its
# runtime is linked statically like everything else.
CC="$host-gcc$suffix"
CXX="$host-g++$suffix"
export CC CXX
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
sources="$prefix/../src"
mkdir -p "$sources"
here=$(cd "$(dirname "$0")/.." && pwd)

# The sources of the machine's own release: a deb-src entry for another
# suite (the next release's libxmp, say) must not change what is built here.
. /etc/os-release
fetch() {  # fetch PACKAGE: unpacks Debian's source package once, prints its folder
  if ! ls -d "$sources/$1"-*/ >/dev/null 2>&1; then
    (cd "$sources" && apt-get source -qq "$1/$VERSION_CODENAME" >"$sources/fetch-$1.log" 2>&1) || {
      tail -n 20 "$sources/fetch-$1.log" >&2
      echo "apt-get source $1 failed (is there a deb-src entry? run scripts/setup-cross.sh)" >&2
      exit 1
    }
  fi
  ls -d "$sources/$1"-*/ | head -n 1
}

# Every library is built once per prefix; the stamp says it is done.
built() { [ -f "$prefix/.built-$1" ]; }
done_with() { touch "$prefix/.built-$1"; }

autotools_build() {  # autotools_build PACKAGE CONFIGURE-ARGS...
  package="$1"
  shift
  dir=$(fetch "$package")
  out="$prefix/../build-$package"
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && "$dir/configure" --host="$host" --prefix="$prefix" "$@" \
      CFLAGS="-O2 -fPIC" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" >configure.log 2>&1 ||
    { tail -n 30 configure.log >&2; exit 1; })
  (cd "$out" && make -j"$jobs" >make.log 2>&1 && make install >>make.log 2>&1 ||
    { tail -n 30 make.log >&2; exit 1; })
}

if ! built ogg; then
  autotools_build libogg --disable-shared --enable-static
  done_with ogg
fi

if ! built vorbis; then
  autotools_build libvorbis --disable-shared --enable-static --disable-oggtest --disable-docs \
    --disable-examples --with-ogg="$prefix"
  done_with vorbis
fi

if ! built xmp; then
  # libxmp's own build runs in its source folder; copy it to keep the
  # unpacked sources clean for the other targets.
  dir=$(fetch libxmp)
  out="$prefix/../build-libxmp"
  rm -rf "$out"
  cp -a "$dir" "$out"
  (cd "$out" && ./configure --host="$host" --prefix="$prefix" --enable-static --disable-shared \
      CFLAGS="-O2 -fPIC" >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; })
  (cd "$out" && make -j"$jobs" static >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; })
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$out/lib/libxmp.a" "$prefix/lib/"
  cp "$out/include/xmp.h" "$prefix/include/"
  # Only the static library exists, so its maths library goes with it; on
  # Windows the header declares its functions dllimport unless told that
  # the library is static.
  cflags=""
  case "$target" in windows-*) cflags=" -DBUILDING_STATIC" ;; esac
  sed -e "s|@prefix@|$prefix|; s|@exec_prefix@|\${prefix}|; s|@libdir@|\${prefix}/lib|" \
      -e "s|@includedir@|\${prefix}/include|; s|^Cflags: .*|&$cflags|; s|^Libs: .*|& -lm|" \
      "$out/libxmp.pc.in" >"$prefix/lib/pkgconfig/libxmp.pc"
  done_with xmp
fi

if ! built gtest; then
  dir=$(fetch googletest)
  out="$prefix/../build-googletest"
  rm -rf "$out"
  cmake -S "$dir" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/$target.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >"$prefix/../gtest-configure.log" 2>&1 ||
    { tail -n 30 "$prefix/../gtest-configure.log" >&2; exit 1; }
  cmake --build "$out" -j "$jobs" >"$prefix/../gtest-build.log" 2>&1 &&
    cmake --install "$out" >>"$prefix/../gtest-build.log" 2>&1 ||
    { tail -n 30 "$prefix/../gtest-build.log" >&2; exit 1; }
  done_with gtest
fi
