#!/bin/sh
# Installs what building and testing unkwz needs on a Debian machine.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake make pkg-config binutils python3 \
  libogg-dev libvorbis-dev \
  libgtest-dev libxmp-dev \
  clang libclang-rt-dev \
  libbenchmark-dev zlib1g-dev >/dev/null
# The cross builds' compilers, wine and qemu-user (scripts/cross.sh).
"$(dirname "$0")/setup-cross.sh"
