#!/bin/sh
# SPDX-License-Identifier: Zlib
# Tests what scripts/web.sh built: the npm package in Node against the native
# program (built here, in build-web/native/), and the page in Debian's
# headless Chromium, driven through puppeteer-core. puppeteer-core is
# installed from the lock file in integrations/web/test/ into
# build-web/test-deps/, once; it never downloads a browser.
#
#   scripts/web.sh && scripts/web-test.sh
set -eu
cd "$(dirname "$0")/.."
repo=$PWD
out=$repo/build-web
tests=$repo/integrations/web/test
jobs=${JOBS:-6}
if [ ! -f "$out/npm/unkwz.wasm" ] || [ ! -f "$out/site/assets.js" ]; then
  echo "$0: nothing to test: run scripts/web.sh first" >&2
  exit 1
fi

# The native program, as the oracle, twice. Debian's libvorbis is built with
# -ffast-math (its configure asks for it on x86 Linux), so its Vorbis PCM
# depends on how GCC reordered the arithmetic, and a value can land one step
# away from what strict IEEE arithmetic gives; the WebAssembly build keeps to
# IEEE. So the oracle for every file is unkwz linked with libogg and
# libvorbis from the same Debian sources built the same strict way
# (build-web/native-ieee/); unkwz with the system's libraries
# (build-web/native/) is the oracle for every file without Vorbis samples.
native_build() {  # native_build DIR PKG_CONFIG_LIBDIR|"" [MORE-TARGETS]
  if [ ! -f "$out/$1/Makefile" ]; then
    (if [ -n "${2:-}" ]; then PKG_CONFIG_LIBDIR=$2; export PKG_CONFIG_LIBDIR; fi
     cmake -S "$repo" -B "$out/$1" -DCMAKE_BUILD_TYPE=Release -DUNKWZ_BUILD_TESTS=OFF \
       >"$out/$1-configure.log" 2>&1) || { tail -n 30 "$out/$1-configure.log" >&2; exit 1; }
  fi
  # shellcheck disable=SC2086
  cmake --build "$out/$1" --target unkwz_cli ${3:-} -j "$jobs" >"$out/$1-build.log" 2>&1 ||
    { tail -n 30 "$out/$1-build.log" >&2; exit 1; }
}
# kwzpack makes the MPEG fixture (the package writes those samples as silence).
native_build native "" "--target kwzpack"
strict=$out/native-deps
if [ ! -f "$strict/prefix/.built" ]; then
  rm -rf "$strict"
  for package in libogg libvorbis; do
    dir=$(ls -d "$out/deps/src/$package"-*/ | head -n 1)
    mkdir -p "$strict/build-$package"
    (cd "$strict/build-$package" && "$dir/configure" --prefix="$strict/prefix" --disable-shared --enable-static \
        --disable-oggtest --disable-docs --disable-examples --with-ogg="$strict/prefix" \
        CFLAGS="-O2 -fno-fast-math" PKG_CONFIG_LIBDIR="$strict/prefix/lib/pkgconfig" >configure.log 2>&1 &&
      make -j"$jobs" >make.log 2>&1 && make install >>make.log 2>&1) ||
      { tail -n 30 "$strict/build-$package/configure.log" "$strict/build-$package/make.log" >&2; exit 1; }
  done
  touch "$strict/prefix/.built"
fi
native_build native-ieee "$strict/prefix/lib/pkgconfig"

# puppeteer-core, from the lock file; again only when the lock file changed.
deps=$out/test-deps
if ! cmp -s "$tests/package-lock.json" "$deps/package-lock.json" || [ ! -d "$deps/node_modules/puppeteer-core" ]; then
  rm -rf "$deps"
  mkdir -p "$deps"
  cp "$tests/package.json" "$tests/package-lock.json" "$deps/"
  (cd "$deps" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
      >"$out/npm-ci.log" 2>&1) || { tail -n 30 "$out/npm-ci.log" >&2; exit 1; }
fi

export UNKWZ_NATIVE="$out/native-ieee/unkwz"
export UNKWZ_NATIVE_SYSTEM="$out/native/unkwz"
export UNKWZ_KWZPACK="$out/native/kwzpack"
export UNKWZ_WEB_BUILD="$out"
export UNKWZ_TEST_DEPS="$deps/node_modules"
export PUPPETEER_SKIP_DOWNLOAD=1
export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"
node --test "$tests/package.test.mjs" "$tests/page.test.mjs"
