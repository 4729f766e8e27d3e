#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds unkwz and rebuilds the module files of the KWZ examples that ship in
# examples/, writing them to build/examples-out/ (existing outputs are replaced).
set -eu
cd "$(dirname "$0")/.."
. scripts/need.sh
need cmake:cmake make:make c++:g++ pkg-config:pkg-config
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target unkwz_cli unkwz_example
mkdir -p build/examples-out
./build/unkwz -v -f -d build/examples-out examples/*.kwz
./build/unkwz --info examples/tune-it.kwz
