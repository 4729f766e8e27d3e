#!/bin/sh
# SPDX-License-Identifier: Zlib
# Installs the build into a fresh prefix, as `cmake --install build --prefix P`
# does for a user, and builds a tiny program against it four ways: through
# pkg-config and through find_package(unkwz), with the shared library and
# with the static one. The prefix is not the one the build was configured
# with, so everything must be found from where it was installed. The shared
# library must be usable through find_package without the development files
# of libvorbis (pkg-config is given no other package), and so must the
# shared link through pkg-config.
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name unkwz.pc)")
[ -n "$pcdir" ] || { echo "no unkwz.pc installed"; exit 1; }

cat >"$work/prog.c" <<'C'
#include <stdio.h>
#include <unkwz.h>
int main(void) {
  unsigned v = UNKWZ_GetVersion();
  printf("%u.%u.%u.%u\n", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
  return 0;
}
C
expect() {
  got=$("$@")
  [ "$got" = "$version" ] || { echo "$1 says '$got', not $version"; exit 1; }
}

# pkg-config sees only unkwz.pc (no libvorbis or libogg package), as on a
# machine with the shared library and none of libvorbis' development files.
pc() { PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH= pkg-config "$@"; }

# pkg-config, shared: the version it gives is the build's too, and the
# shared link asks for nothing but unkwz.
[ "$(pc --modversion unkwz)" = "$version" ] || { echo "pkg-config gives another version"; exit 1; }
shared_flags=$(pc --cflags --libs unkwz) || { echo "pkg-config --cflags --libs unkwz fails"; exit 1; }
case "$shared_flags" in *vorbis*|*ogg*) echo "the shared link asks for libvorbis: $shared_flags"; exit 1;; esac
cc "$work/prog.c" -o "$work/pc-shared" $shared_flags
expect env LD_LIBRARY_PATH="$(pc --variable=libdir unkwz)" "$work/pc-shared"

# pkg-config, static: the archive and what --static adds are all it needs.
libdir=$(pc --variable=libdir unkwz)
static_libs=$(pc --static --libs-only-l unkwz) || { echo "pkg-config --static fails"; exit 1; }
case "$static_libs" in *-lvorbis*-logg*) ;; *) echo "--static does not name libvorbis and libogg: $static_libs"; exit 1;; esac
cc "$work/prog.c" -o "$work/pc-static" $(pc --cflags unkwz) "$libdir/libunkwz.a" $(echo "$static_libs" | sed 's/-lunkwz//')
expect "$work/pc-static"

# The same version in the shared library's file name, the manual page and
# the program.
[ -f "$libdir/libunkwz.so.$version" ] || { echo "no libunkwz.so.$version in $libdir"; ls "$libdir"; exit 1; }
man=$(find "$prefix" -name unkwz.1)
grep -q "\"unkwz $version\"" "$man" || { echo "the manual page names another version"; head -1 "$man"; exit 1; }
[ "$("$prefix/bin/unkwz" --version)" = "unkwz $version" ] || { echo "unkwz --version differs"; exit 1; }

# find_package, shared and static (the package's version file must accept it).
for kind in shared static; do
  mkdir -p "$work/$kind"
  target=unkwz::unkwz
  [ $kind = static ] && target=unkwz::unkwz_static
  cat >"$work/$kind/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.20)
project(tiny C CXX)
find_package(unkwz $version REQUIRED)
add_executable(prog ../prog.c)
target_link_libraries(prog PRIVATE $target)
set_target_properties(prog PROPERTIES LINKER_LANGUAGE CXX BUILD_RPATH "$libdir")
CM
  if [ $kind = shared ]; then
    # No pkg-config package at all is found: libvorbis' .pc files are not needed.
    mkdir -p "$work/no-pc"
    PKG_CONFIG_LIBDIR=$work/no-pc PKG_CONFIG_PATH= cmake -S "$work/$kind" -B "$work/$kind/b" \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/$kind.log" 2>&1 || { cat "$work/$kind.log"; exit 1; }
  else
    cmake -S "$work/$kind" -B "$work/$kind/b" -DCMAKE_PREFIX_PATH="$prefix" >"$work/$kind.log" 2>&1 ||
      { cat "$work/$kind.log"; exit 1; }
  fi
  cmake --build "$work/$kind/b" >>"$work/$kind.log" 2>&1 || { cat "$work/$kind.log"; exit 1; }
  expect "$work/$kind/b/prog"
done
echo "installed into a new prefix: pkg-config and find_package, shared and static, all work"
