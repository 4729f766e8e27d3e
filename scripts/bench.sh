#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds the benchmarks in build-bench (Release) and prints one table of every
# figure with its target and whether it is met. Extra arguments go to
# bench/report.py (--markdown for the README table, --json FILE for the raw
# figures). Takes a few minutes; run it on an otherwise quiet machine when the
# absolute rates matter (the verdicts are ratios and hold on a busy one).
set -eu
cd "$(dirname "$0")/.."
. scripts/need.sh
need cmake:cmake make:make c++:g++ python3:python3
# The lossless figure times flac -d as its peer; without it that figure is
# reported as not run.
if ! command -v flac >/dev/null 2>&1; then
  echo "bench.sh: flac is not installed (apt-get install flac; scripts/setup.sh installs it):" \
       "the lossless figure is left out" >&2
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUNKWZ_BUILD_BENCH=ON -DUNKWZ_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j4 >/dev/null
exec python3 bench/report.py build-bench "$@"
