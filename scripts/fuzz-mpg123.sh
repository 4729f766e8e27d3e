#!/bin/sh
# SPDX-License-Identifier: Zlib
# Fuzzes the MPEG path with libmpg123 itself instrumented: builds it from
# Debian's source package with the fuzz build's coverage and sanitizers
# into build-fuzz/mpg123 (once), and runs scripts/fuzz.sh on the mpeg
# target with that library found first (the target loads libmpg123.so.0 at
# run time, so coverage then guides the fuzzer inside the decoder too).
#
#   scripts/fuzz-mpg123.sh SECONDS
#
# Needs a deb-src entry for `apt-get source` and clang.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/need.sh
need apt-get:apt dpkg-source:dpkg-dev clang:clang make:make
if [ $# -ne 1 ]; then
  echo "usage: scripts/fuzz-mpg123.sh SECONDS" >&2
  exit 2
fi
lib=$root/build-fuzz/mpg123
if [ ! -f "$lib/libmpg123.so.0" ]; then
  src=$root/build-fuzz/mpg123-src
  mkdir -p "$src" "$lib"
  # The source package's signature file may be missing from the mirror;
  # the tarball is what is needed.
  # The machine's own release, whatever other deb-src suites there are.
  . /etc/os-release
  (cd "$src" && apt-get source -qq --download-only "mpg123/$VERSION_CODENAME" >"$src/fetch.log" 2>&1) || true
  tarball=$(ls "$src"/mpg123_*.orig.tar.* 2>/dev/null | head -n 1)
  if [ -z "$tarball" ]; then
    tail -n 20 "$src/fetch.log" >&2
    echo "apt-get source mpg123 failed (is there a deb-src entry? scripts/setup.sh adds them)" >&2
    exit 1
  fi
  rm -rf "$src/tree" && mkdir -p "$src/tree"
  tar -xf "$tarball" -C "$src/tree" --strip-components=1
  # Portable C only (no assembly), so that all of the decoder is instrumented.
  (cd "$src/tree" &&
    CC=clang CFLAGS="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
      LDFLAGS="-fsanitize=address,undefined" \
      ./configure -q --with-cpu=generic_fpu --disable-modules --with-default-audio=dummy \
        --disable-static --enable-shared &&
    make -j "${JOBS:-8}" src/libmpg123/libmpg123.la) >"$src/build.log" 2>&1 || {
    tail -n 20 "$src/build.log" >&2
    exit 1
  }
  cp -P "$src"/tree/src/libmpg123/.libs/libmpg123.so* "$lib/"
fi
LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} exec scripts/fuzz.sh "$1" mpeg
