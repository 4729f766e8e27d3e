#!/bin/sh
# SPDX-License-Identifier: Zlib
# Cross-builds unkwz for another platform into build-TARGET/ and runs its
# tests there: under wine for Windows, under qemu-user for s390x.
#
#   scripts/cross.sh TARGET     TARGET: windows-x86_64, windows-i686, s390x
#
# The libraries it links and tests with are built first from Debian's
# source packages (scripts/cross-deps.sh, cached in build-TARGET/deps);
# scripts/setup-cross.sh installs the compilers, wine and qemu.
set -eu
cd "$(dirname "$0")/.."
target="${1:-}"
case "$target" in
  windows-x86_64 | windows-i686 | s390x) ;;
  *) echo "usage: $0 windows-x86_64|windows-i686|s390x" >&2; exit 2 ;;
esac
. scripts/need.sh
case "$target" in
  windows-x86_64) need x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64 wine:wine ;;
  windows-i686) need i686-w64-mingw32-g++-posix:g++-mingw-w64-i686 wine:wine ;;
  s390x) need s390x-linux-gnu-g++:g++-s390x-linux-gnu qemu-s390x:qemu-user ;;
esac
need cmake:cmake make:make dpkg-source:dpkg-dev
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build="build-$target"
prefix="$PWD/$build/deps/prefix"

started=$(date +%s)
scripts/cross-deps.sh "$target" "$prefix"

case "$target" in
  windows-*)
    # A wine prefix of the build's own, set up once without any window.
    WINEPREFIX="$PWD/$build/wineprefix"
    WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      DISPLAY= wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
    fi
    ;;
  s390x)
    # Programs that the tests start themselves find the target's C library.
    QEMU_LD_PREFIX=/usr/s390x-linux-gnu
    export QEMU_LD_PREFIX
    ;;
esac

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$target.cmake" -DUNKWZ_DEPS_PREFIX="$prefix" -DUNKWZ_WERROR=ON \
  -DUNKWZ_TEST_SHARDS=$((jobs * 4)) \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/$build/bin" >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)
# What the build hands to players: the shared library (with its import
# library on Windows) and the static library; on Windows the two programs
# too, which need only the system's DLLs.
case "$target" in
  windows-*) products="bin/unkwz.dll libunkwz.dll.a libunkwz.a bin/unkwz.exe bin/kwzpack.exe" ;;
  *) products="libunkwz.so.2 libunkwz.a" ;;
esac
for product in $products; do
  [ -e "$build/$product" ] || { echo "$build/$product was not built" >&2; exit 1; }
done
# Under a heavily loaded machine, 32-bit wine has been seen to crash a test
# process as it exits, after every test in it passed (a few in a thousand
# runs, never when run again). A failed test is run once more there, so a
# test still fails the run when it fails twice.
retry=""
case "$target" in windows-*) retry="--repeat until-pass:2" ;; esac
# shellcheck disable=SC2086
ctest --test-dir "$build" -j "$jobs" --output-on-failure $retry
# The Windows programs against the Linux ones: the same files, byte for
# byte. The Linux programs come from build/ when scripts/test.sh has made
# them, else from a build of the two programs alone in build-native/.
case "$target" in
  windows-*)
    native=build
    if [ ! -x build/unkwz ] || [ ! -x build/kwzpack ]; then
      native=build-native
      { cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNKWZ_BUILD_TESTS=OFF &&
        cmake --build "$native" -j "$jobs" --target unkwz_cli kwzpack; } >"$native.log" 2>&1 || {
        tail -n 40 "$native.log" >&2
        echo "the native programs for the comparison did not build (log: $native.log)" >&2
        exit 1
      }
    fi
    tests/tools/windows_matches_linux.sh "$PWD/$native" "$PWD/$build"
    ;;
esac
echo "$target: built in $((built - started)) s (libraries included), tests ran in $(($(date +%s) - built)) s"
if [ "${target%%-*}" = windows ]; then wineserver --kill || true; fi
