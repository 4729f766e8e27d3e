#!/bin/sh
# SPDX-License-Identifier: Zlib
# Installs everything the scripts of this repository need on a Debian 12
# machine: building and testing (scripts/example.sh, scripts/test.sh and
# integrations/libxmp/), fuzzing, benchmarks, the Debian packages
# (scripts/deb.sh), the fresh-machine check, and through setup-cross.sh the
# cross builds. Quiet: only errors are shown. Uses sudo when not root.
#
# scripts/fresh-check.sh proves on an empty Debian root that this is enough
# for the README's commands: a package missing here fails it.
set -eu
here=$(dirname "$0")
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# deb-src entries for `apt-get source` (libxmp for integrations/libxmp/, mpg123
# for scripts/fuzz-mpg123.sh, the cross builds' libraries), from the machine's
# own binary entries. Earlier versions of this script wrote fixed ones.
$SUDO rm -f /etc/apt/sources.list.d/unkwz-deb-src.sources \
  /etc/apt/sources.list.d/unkwz-deb-src-security.sources
"$here/deb-src.sh"
$SUDO apt-get update -qq

# One group of packages a line, with what it is for; installed at once.
packages=""
group() { packages="$packages $*"; }
group g++ cmake make pkg-config binutils python3  # compiler and build tools
group libogg-dev libvorbis-dev libmpg123-dev      # the decoder's libraries (libmpg123: header only, loaded at run time)
group libmp3lame-dev                              # the MPEG encoder of the writing side (kwzpack)
group libgtest-dev libxmp-dev                     # the tests and their oracle
group dpkg-dev autoconf automake patch            # Debian source packages built here: libxmp (integrations/libxmp/), mpg123 (fuzz-mpg123.sh)
group clang libclang-rt-dev                       # the Clang build, sanitizers and fuzzers (test.sh, fuzz.sh)
group libbenchmark-dev zlib1g-dev flac            # the benchmarks (bench.sh; flac is the peer of one figure)
group git debhelper lintian                       # the Debian packages (deb.sh: git archive, dpkg-buildpackage, lintian)
group debootstrap                                 # the fresh-machine check (fresh-check.sh)
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
  --no-install-recommends $packages >/dev/null

# Further groups, each in its own script.
"$here/setup-cross.sh"    # cross compilers, wine, qemu-user: scripts/cross.sh
"$here/setup-web.sh"      # emscripten, Node, npm, Chromium: scripts/web.sh, scripts/web-test.sh
"$here/setup-libxmp.sh"   # autotools, CMake, the next release's libxmp source: integrations/libxmp/build.sh
