#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds unkwz and runs every test in three builds, warnings as errors in
# each: a plain GCC build (with libxmp's players against it); a Clang build
# with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, which
# also holds the allocation fault-injection hook, so that its tests of an
# allocation failing at every point of a decode run there too (the hook does
# nothing until a test arms it); and a ThreadSanitizer build of the thread
# stress tests. Both compilers' warnings are checked, GCC's in the first
# build, Clang's in the second. The plain and sanitizer builds also run the
# tests over real songs when scripts/fetch-songs.sh has filled build/songs/
# (they skip without it).
set -eu
cd "$(dirname "$0")/.."
. scripts/need.sh
need cmake:cmake make:make c++:g++ clang++:clang pkg-config:pkg-config python3:python3
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNKWZ_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
# libxmp with the KWZ depacker: Debian 12's 4.5 and the next release's 4.6.
integrations/libxmp/test.sh build
integrations/libxmp/test.sh --libxmp 4.6 build

# The sanitizer build: optimised a little (-O1, as the sanitizers' own
# guides advise) so that the real-song tests do not crawl, assertions kept.
# Each test program runs as googletest shards, one process per shard,
# since a sanitized process costs much to start and end (LeakSanitizer
# scans its heap at exit). libxmp and its test program are built by the
# same compiler, whose sanitizer runtime the decoder's objects expect.
# A build-sanitize/ of another compiler is made anew (CMake keeps the
# compiler it was first configured with).
if [ -f build-sanitize/CMakeCache.txt ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-sanitize/CMakeCache.txt; then
  rm -rf build-sanitize
fi
CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DUNKWZ_SANITIZE=ON \
  -DUNKWZ_FAULT_INJECTION=ON -DUNKWZ_TEST_SHARDS=$((jobs * 4)) -DUNKWZ_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j "$jobs" --output-on-failure
CC=clang integrations/libxmp/test.sh --sanitize build-sanitize
CC=clang integrations/libxmp/test.sh --sanitize --libxmp 4.6 build-sanitize

# Sixteen threads decoding at once, under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNKWZ_TSAN=ON -DUNKWZ_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target unkwz_thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R ThreadStress --output-on-failure
