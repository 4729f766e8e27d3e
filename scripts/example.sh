#!/bin/sh
# Builds unkwz and rebuilds the module files of the KWZ examples that ship in
# examples/, writing them to build/examples-out/.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target unkwz_example
mkdir -p build/examples-out
for kwz in examples/*.kwz; do
  name=$(basename "$kwz" .kwz)
  ./build/unkwz_example "$kwz" "build/examples-out/$name.module"
done
