#!/bin/sh
# SPDX-License-Identifier: Zlib
# Installs what building and testing unkwz needs on a Debian machine.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Source entries for the suites of the binary packages: integrations/libxmp/
# builds libxmp from Debian's source package.
. /etc/os-release
if [ ! -f /etc/apt/sources.list.d/unkwz-deb-src.sources ]; then
  $SUDO tee /etc/apt/sources.list.d/unkwz-deb-src.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
if [ ! -f /etc/apt/sources.list.d/unkwz-deb-src-security.sources ]; then
  $SUDO tee /etc/apt/sources.list.d/unkwz-deb-src-security.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake make pkg-config binutils python3 dpkg-dev autoconf patch \
  libogg-dev libvorbis-dev \
  libmpg123-dev libmp3lame-dev \
  libgtest-dev libxmp-dev \
  clang libclang-rt-dev \
  libbenchmark-dev zlib1g-dev >/dev/null
# The cross builds' compilers, wine and qemu-user (scripts/cross.sh).
"$(dirname "$0")/setup-cross.sh"
# The WebAssembly build and its tests (scripts/web.sh, scripts/web-test.sh).
"$(dirname "$0")/setup-web.sh"
# What integrations/libxmp/build.sh needs (autotools, the next release's libxmp source).
"$(dirname "$0")/setup-libxmp.sh"
