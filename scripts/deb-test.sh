#!/bin/sh
# SPDX-License-Identifier: Zlib
# Installs the packages that scripts/deb.sh built (build-deb/) into a
# throwaway minimal Debian 12 root, with apt resolving what they depend on,
# and uses them there as their users would: examples/host.c built against
# libunkwz-dev through pkg-config (shared, and static with --static) and
# through the CMake package (unkwz::unkwz, unkwz::unkwz_static); each of
# those programs must rebuild the examples into exactly the bytes the
# packaged `unkwz` program writes. The man pages must be installed.
#
#   scripts/deb-test.sh
#
# Needs root (chroot, mount); the root comes from scripts/fresh-root.sh and
# is removed afterwards, also on interrupt. The log stays in build-deb/.
set -eu
self=$(cd "$(dirname "$0")" && pwd)/${0##*/}
cd "$(dirname "$0")/.."
. scripts/fresh-root.sh
version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
for package in libunkwz2 libunkwz-dev unkwz; do
  ls build-deb/"${package}_${version}"_*.deb >/dev/null 2>&1 ||
    fresh_root_fail "build-deb/ has no $package $version package: run scripts/deb.sh first"
done

fresh_root_enter "$self" "$@"

root=$PWD/build-deb/root-$(date -u +%Y%m%d-%H%M%S)
log=$root.log
trap 'fresh_root_remove "$root"' EXIT
trap fresh_root_interrupted INT TERM HUP
started=$(date +%s)
fresh_root_unpack "$root"
fresh_root_mount "$root"
mkdir -p "$root/tmp/debs" "$root/tmp/check/cmake"
for package in libunkwz2 libunkwz-dev unkwz; do
  cp build-deb/"${package}_${version}"_*.deb "$root/tmp/debs/"
done
cp examples/host.c examples/*.kwz "$root/tmp/check/"
cat >"$root/tmp/check/cmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(host C)
find_package(unkwz 2 REQUIRED COMPONENTS static)
add_executable(host-cmake ../host.c)
target_link_libraries(host-cmake PRIVATE unkwz::unkwz)
add_executable(host-cmake-static ../host.c)
target_link_libraries(host-cmake-static PRIVATE unkwz::unkwz_static)
CMAKE
cat >"$root/tmp/check/run.sh" <<'RUN'
set -eu
cd /tmp/check
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/debs/*.deb gcc libc6-dev pkg-config cmake make >/dev/null
echo "installed:" $(dpkg-query -W -f '${Package}=${Version}\n' libunkwz2 libunkwz-dev unkwz)

# pkg-config, the shared library (found by the loader where the package put it)
cc -Wall -Werror -o host-pc host.c $(pkg-config --cflags --libs unkwz)
ldd host-pc | grep -q 'libunkwz\.so\.2 => /' || { ldd host-pc; echo "host-pc does not load libunkwz.so.2" >&2; exit 1; }
# pkg-config --static: libunkwz.a and what it needs, no libunkwz.so
cc -Wall -Werror -o host-pc-static host.c $(pkg-config --cflags unkwz) \
  -Wl,-Bstatic -lunkwz -Wl,-Bdynamic $(pkg-config --static --libs unkwz)
if ldd host-pc-static | grep -q libunkwz; then echo "host-pc-static loads libunkwz" >&2; exit 1; fi
# the CMake package, both targets
cmake -S cmake -B cmake/build -DCMAKE_BUILD_TYPE=Release >cmake.log 2>&1 &&
  cmake --build cmake/build >>cmake.log 2>&1 || { cat cmake.log >&2; exit 1; }

checked=0
for kwz in *.kwz; do
  unkwz -q -c "$kwz" >"$kwz.module"
  [ -s "$kwz.module" ] || { echo "unkwz wrote nothing for $kwz" >&2; exit 1; }
  for host in ./host-pc ./host-pc-static cmake/build/host-cmake cmake/build/host-cmake-static; do
    "$host" "$kwz" "$kwz.out" >/dev/null
    cmp "$kwz.out" "$kwz.module" || { echo "$host rebuilt $kwz differently from unkwz" >&2; exit 1; }
    checked=$((checked + 1))
  done
done
for page in unkwz kwzpack; do
  [ -f /usr/share/man/man1/$page.1.gz ] || { echo "man page $page(1) is missing" >&2; exit 1; }
done
kwzpack --version >/dev/null
echo "$checked programs' outputs equal the packaged unkwz's"
RUN
status=0
fresh_root_run "$root" "$log" "sh /tmp/check/run.sh" || status=$?
if [ $status -ne 0 ]; then
  echo "deb test: FAILED (status $status); the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
cat "$log"
echo "deb test: the packages install into a fresh root and work there ($(($(date +%s) - started)) s)"
