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

# The native program, as the oracle.
if [ ! -f "$out/native/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$out/native" -DCMAKE_BUILD_TYPE=Release -DUNKWZ_BUILD_TESTS=OFF \
    >"$out/native-configure.log" 2>&1 || { tail -n 30 "$out/native-configure.log" >&2; exit 1; }
fi
cmake --build "$out/native" --target unkwz_cli -j "$jobs" >"$out/native-build.log" 2>&1 ||
  { tail -n 30 "$out/native-build.log" >&2; exit 1; }

# puppeteer-core, from the lock file; again only when the lock file changed.
deps=$out/test-deps
if ! cmp -s "$tests/package-lock.json" "$deps/package-lock.json" || [ ! -d "$deps/node_modules/puppeteer-core" ]; then
  rm -rf "$deps"
  mkdir -p "$deps"
  cp "$tests/package.json" "$tests/package-lock.json" "$deps/"
  (cd "$deps" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
      >"$out/npm-ci.log" 2>&1) || { tail -n 30 "$out/npm-ci.log" >&2; exit 1; }
fi

export UNKWZ_NATIVE="$out/native/unkwz"
export UNKWZ_WEB_BUILD="$out"
export UNKWZ_TEST_DEPS="$deps/node_modules"
export PUPPETEER_SKIP_DOWNLOAD=1
export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"
node --test "$tests/package.test.mjs" "$tests/page.test.mjs"
