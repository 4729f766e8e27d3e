#!/bin/sh
# SPDX-License-Identifier: Zlib
# Installs what the cross builds of scripts/cross.sh need on a Debian machine:
# the MinGW-w64 and s390x cross compilers, wine (64- and 32-bit) and
# qemu-user to run their tests, and the deb-src entries through which
# scripts/cross-deps.sh fetches the sources of libogg, libvorbis and
# googletest.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Source entries for the same suites as the binary ones, from the
# machine's own entries (scripts/setup.sh has written them already).
if [ ! -f /etc/apt/sources.list.d/unkwz-deb-src.list ]; then
  "$(dirname "$0")/deb-src.sh"
fi
# 32-bit wine runs the i686 build.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
  dpkg-dev cmake make pkg-config binutils \
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  g++-s390x-linux-gnu qemu-user \
  wine wine64 wine32:i386 >/dev/null
