#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds unkwz for WebAssembly with Debian's emscripten, then the npm package
# (build-web/npm/) and the page (build-web/site/) from integrations/web/.
# libogg, libvorbis and libxmp come from Debian's source packages
# (`apt-get source`, which needs the deb-src entries of scripts/setup.sh);
# they are fetched and built once, under build-web/deps/, and reused.
#
#   scripts/web.sh           (JOBS=N for the number of compile jobs, default 6)
set -eu
cd "$(dirname "$0")/.."
repo=$PWD
web=$repo/integrations/web
out=$repo/build-web
deps=$out/deps
sources=$deps/src
prefix=$deps/prefix
jobs=${JOBS:-6}
# Debian's emscripten runs its JavaScript tools with Node, which finds their
# modules (acorn and the rest, from Debian's node-* packages) only here.
NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export NODE_PATH
for tool in emcc em++ emconfigure emmake emcmake node; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
mkdir -p "$sources" "$prefix"

log_failure() {  # log_failure LOG: the end of a failed step's log
  tail -n 30 "$1" >&2
  exit 1
}

fetch() {  # fetch PACKAGE: unpacks Debian's source package once, prints its folder
  if ! ls -d "$sources/$1"-*/ >/dev/null 2>&1; then
    (cd "$sources" && apt-get source -qq "$1" >/dev/null 2>&1) || {
      echo "$0: apt-get source $1 failed (is there a deb-src entry? run scripts/setup.sh)" >&2
      exit 1
    }
  fi
  ls -d "$sources/$1"-*/ | head -n 1
}

built() { [ -f "$prefix/.built-$1" ]; }
done_with() { touch "$prefix/.built-$1"; }

# config.sub of these packages does not know emscripten; wasm32-unknown-none
# makes configure cross-compile (Debian's emscripten cannot run the test
# programs that configure would otherwise run under Node).
autotools_build() {  # autotools_build PACKAGE CONFIGURE-ARGS...
  package="$1"
  shift
  dir=$(fetch "$package")
  build="$deps/build-$package"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && emconfigure "$dir/configure" --host=wasm32-unknown-none --prefix="$prefix" \
      --disable-shared --enable-static "$@" CFLAGS="-O3" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
      >configure.log 2>&1) || log_failure "$build/configure.log"
  (cd "$build" && emmake make -j"$jobs" >make.log 2>&1 && emmake make install >>make.log 2>&1) ||
    log_failure "$build/make.log"
}

# ---- libogg and libvorbis -------------------------------------------------------
if ! built ogg; then
  autotools_build libogg
  done_with ogg
fi
if ! built vorbis; then
  autotools_build libvorbis --disable-oggtest --disable-docs --disable-examples --with-ogg="$prefix"
  done_with vorbis
fi

# ---- libxmp, for the page's player ---------------------------------------------
# The version of the machine's binary package (Debian 12: 4.5.0), not the
# newest that some other deb-src entry offers: the page ships this source.
xmp_package=$sources/libxmp-package
if ! built xmp; then
  version=$(apt-cache policy libxmp4 2>/dev/null | awk '/Candidate:/ { print $2 }')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    echo "$0: apt knows no libxmp4 package, so no libxmp source to build" >&2
    exit 1
  fi
  rm -rf "$xmp_package" "$deps/build-libxmp"
  mkdir -p "$xmp_package"
  (cd "$xmp_package" && apt-get source --download-only -qq "libxmp=$version" >/dev/null 2>&1) || {
    echo "$0: apt-get source libxmp=$version failed (is there a deb-src entry? run scripts/setup.sh)" >&2
    exit 1
  }
  dpkg-source --no-check -x "$xmp_package"/libxmp_*.dsc "$deps/build-libxmp" >/dev/null
  (cd "$deps/build-libxmp" && emconfigure ./configure --host=wasm32-unknown-none --disable-shared \
      --enable-static CFLAGS="-O3" >configure.log 2>&1) || log_failure "$deps/build-libxmp/configure.log"
  (cd "$deps/build-libxmp" && emmake make -j"$jobs" static >make.log 2>&1) || log_failure "$deps/build-libxmp/make.log"
  done_with xmp
fi
xmp_build=$deps/build-libxmp

# ---- the library -----------------------------------------------------------------
# Only the static library: no tests, tools or writing side. Without mpg123.h
# (emscripten's sysroot has none) MPEG samples are rebuilt as silence.
compat=$web/glue/libcxx_compat.h
if [ ! -f "$out/lib/Makefile" ]; then
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" emcmake cmake -S "$repo" -B "$out/lib" -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release -DUNKWZ_BUILD_TESTS=OFF -DUNKWZ_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-include $compat" >"$out/lib-configure.log" 2>&1 || log_failure "$out/lib-configure.log"
fi
cmake --build "$out/lib" --target unkwz_static -j "$jobs" >"$out/lib-build.log" 2>&1 || log_failure "$out/lib-build.log"

# ---- the two WebAssembly modules ----------------------------------------------
# Standalone modules with no JavaScript glue of emscripten's: core.js and the
# worker give them the few imports they have. Memory starts small and grows
# as a file needs it.
wasm_flags="-O3 --no-entry -sSTANDALONE_WASM -sALLOW_MEMORY_GROWTH -sTOTAL_STACK=1048576"
mkdir -p "$out/wasm"
# shellcheck disable=SC2086
em++ -std=c++20 -fno-exceptions -fno-rtti -Wall -Wextra -Werror -include "$compat" \
  -I"$repo/include" -I"$repo/src" "$web/glue/unkwz_web.cpp" "$out/lib/libunkwz.a" \
  "$prefix/lib/libvorbis.a" "$prefix/lib/libogg.a" $wasm_flags -sINITIAL_MEMORY=2097152 \
  -sEXPORTED_FUNCTIONS=_UNKWZ_Decode,_UNKWZ_Free,_UNKWZ_GetVersion,_unkwz_web_probe,_unkwz_web_inspect,_unkwz_web_decode,_unkwz_web_release,_unkwz_web_heap_in_use,_malloc,_free \
  -o "$out/wasm/unkwz.wasm"
# shellcheck disable=SC2086
emcc -Wall -Wextra -Werror -I"$xmp_build/include" "$web/glue/xmp_web.c" "$xmp_build/lib/libxmp.a" \
  $wasm_flags -sINITIAL_MEMORY=4194304 \
  -sEXPORTED_FUNCTIONS=_web_xmp_open,_web_xmp_render,_web_xmp_position,_web_xmp_close,_malloc,_free \
  -o "$out/wasm/xmp.wasm"

# ---- licence texts ----------------------------------------------------------------
ogg_dir=$(fetch libogg)
vorbis_dir=$(fetch libvorbis)
copy_licences() {  # copy_licences FOLDER: what every copy of unkwz.wasm carries
  mkdir -p "$1"
  cp "$repo/LICENSE" "$1/unkwz.txt"
  cp "$ogg_dir/COPYING" "$1/libogg.txt"
  cp "$vorbis_dir/COPYING" "$1/libvorbis.txt"
}

# ---- the npm package ---------------------------------------------------------------
version=$(sed -n 's/^project(unkwz VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
# npm versions have three numbers; the fourth goes in the build metadata.
npm_version=$(echo "$version" | sed 's/^\([0-9]*\.[0-9]*\.[0-9]*\)\.\([0-9]*\)$/\1+\2/')
npm=$out/npm
rm -rf "$npm"
mkdir -p "$npm"
sed "s/@VERSION@/$version/" "$web/npm/index.js" >"$npm/index.js"
cp "$web/npm/core.js" "$web/npm/index.d.ts" "$web/npm/README.md" "$out/wasm/unkwz.wasm" "$npm/"
sed "s/@VERSION@/$npm_version/" "$web/npm/package.json.in" >"$npm/package.json"
copy_licences "$npm/licences"
cp "$repo/LICENSE" "$npm/LICENSE"

# ---- the page -------------------------------------------------------------------
site=$out/site
rm -rf "$site"
mkdir -p "$site/licences" "$site/source"
cp "$web/site/index.html" "$web/site/style.css" "$web/site/page.js" "$web/site/zip.js" "$site/"
node "$web/site/assemble.mjs" "$web/npm/core.js" "$web/site/worker.js" "$out/wasm/unkwz.wasm" \
  "$out/wasm/xmp.wasm" "$site/assets.js"
copy_licences "$site/licences"
# libxmp is under the GNU LGPL 2.1 (or later): its licence, Debian's
# copyright file, and the exact source package it was built from, with the
# glue that calls it.
cp "$xmp_build/docs/COPYING.LIB" "$site/licences/libxmp-LGPL-2.1.txt"
cp "$xmp_build/debian/copyright" "$site/licences/libxmp-copyright.txt"
cp "$xmp_package"/* "$web/glue/xmp_web.c" "$site/source/"
xmp_version=$(basename "$xmp_package"/libxmp_*.dsc .dsc | sed 's/^libxmp_//')
sed -e "s/@XMP_VERSION@/$xmp_version/g" -e "s/@VERSION@/$version/g" \
  "$web/site/licences.html.in" >"$site/licences/index.html"
echo "built $npm and $site"
