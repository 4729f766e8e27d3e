#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds unkwz plainly (with GCC and with Clang) and with AddressSanitizer
# and UndefinedBehaviorSanitizer and runs every test in each build, then runs
# the allocation fault-injection tests (with LeakSanitizer) and the thread
# stress test under ThreadSanitizer. Warnings are errors in every build here.
# The plain and sanitizer builds also run the tests over real songs when
# scripts/fetch-songs.sh has filled build/songs/ (they skip without it).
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

# The same tests built by Clang, whose warnings differ from GCC's.
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNKWZ_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang -j "$jobs" --output-on-failure

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DUNKWZ_SANITIZE=ON -DUNKWZ_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j "$jobs" --output-on-failure
integrations/libxmp/test.sh --sanitize build-sanitize
integrations/libxmp/test.sh --sanitize --libxmp 4.6 build-sanitize

# Allocation failures at every point of a decode, with LeakSanitizer
# checking that each failed decode releases everything: the sweep of whole
# decodes and the unit tests that fail single allocations of the parser
# and the Vorbis path (compiled only in this build).
cmake -S . -B build-fault -DCMAKE_BUILD_TYPE=Debug -DUNKWZ_SANITIZE=ON -DUNKWZ_FAULT_INJECTION=ON \
  -DUNKWZ_WERROR=ON >/dev/null
cmake --build build-fault -j "$jobs" --target unkwz_fault_tests unkwz_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-fault -j "$jobs" -R FaultInjection --output-on-failure

# Sixteen threads decoding at once, under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNKWZ_TSAN=ON -DUNKWZ_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target unkwz_thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R ThreadStress --output-on-failure
