#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds the libFuzzer targets with clang in build-fuzz and fuzzes each of
# them for SECONDS seconds of wall time on several workers at once, then
# reports executions, coverage and findings per target.
#
#   scripts/fuzz.sh SECONDS [TARGET...]
#
# Targets: decode (whole files, structure-aware mutator), decode_bytes (the
# same target with byte mutations), unpack, unpack_paths (the unpacker's fast
# loop against its careful one), codecs, vorbis, mpeg, and the
# module readers read_it, read_xm, read_s3m, read_mod, read_mtm; all by default.
# FUZZ_WORKERS sets the workers per target (default: half the cores, at most
# 6). The corpus grows in build-fuzz/corpus/ from run to run; the seeds are
# made afresh by unkwz_fuzz_seeds, and fuzz/corpus and fuzz/regressions are
# read as well, and files this project did not make: the real modules and the
# other encoder's KWZ files of tests/data/corpus/ and ../shared/corpus/, and
# the real songs of build/songs/ (scripts/fetch-songs.sh) when present, each
# module for the reader of its format and, packed by build/kwzpack, for the
# decoder. Inputs that crash, leak, hang or run out of memory land in
# build-fuzz/findings/RUN/TARGET/ (RUN: the start time, so that no finding
# of an earlier run is overwritten); the script fails when this run has any.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/need.sh
need cmake:cmake make:make clang++:clang

if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=${*:-"decode decode_bytes unpack unpack_paths codecs vorbis mpeg read_it read_xm read_s3m read_mod read_mtm"}

cores=$(nproc 2>/dev/null || echo 2)
workers=${FUZZ_WORKERS:-$((cores / 2))}
[ "$workers" -gt 6 ] && [ -z "${FUZZ_WORKERS:-}" ] && workers=6
[ "$workers" -lt 1 ] && workers=1

build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DUNKWZ_FUZZ=ON -DUNKWZ_BUILD_TESTS=OFF >/dev/null
build_targets="unkwz_fuzz_seeds"
for t in $targets; do build_targets="$build_targets fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build "$build" -j "$workers" --target $build_targets >/dev/null

rm -rf "$build/seeds"
"$build/fuzz/unkwz_fuzz_seeds" "$build/seeds"

# Foreign seeds, by target directory: KWZ files for decode, modules by
# their format for the readers; named by their contents, so a file found in
# several places is seeded once.
rm -rf "$build/foreign"
for dir in decode read_it read_xm read_s3m read_mod read_mtm; do mkdir -p "$build/foreign/$dir"; done
seed() {
  sum=$(cksum <"$2" | cut -d' ' -f1)
  cp "$2" "$build/foreign/$1/$sum-$(basename "$2")"
}
for source in "$root/tests/data/corpus" "$root/../shared/corpus" "$root/build/songs/files"; do
  [ -d "$source" ] || continue
  find "$source" -type f | while read -r file; do
    case $(printf '%s' "$file" | tr '[:upper:]' '[:lower:]') in
      *.kwz) seed decode "$file" ;;
      *.it) seed read_it "$file" ;;
      *.xm) seed read_xm "$file" ;;
      *.s3m) seed read_s3m "$file" ;;
      *.mod) seed read_mod "$file" ;;
      *.mtm) seed read_mtm "$file" ;;
    esac
  done
done
# The real songs as KWZ files too, where a plain build has kwzpack (files
# longer than the targets' largest input are cut there, which seeds the
# paths of a file that ends early).
if [ -x "$root/build/kwzpack" ] && [ -d "$root/build/songs/files" ]; then
  find "$root/build/songs/files" -type f | while read -r file; do
    sum=$(cksum <"$file" | cut -d' ' -f1)
    "$root/build/kwzpack" -q -c "$file" >"$build/foreign/decode/$sum-$(basename "$file").kwz" 2>/dev/null ||
      rm -f "$build/foreign/decode/$sum-$(basename "$file").kwz"
  done
fi
echo "foreign seeds: $(find "$build/foreign" -type f | wc -l) files"

# The corpus directory of a target: both decode targets share one, and so
# do both unpack targets.
corpus_of() {
  case $1 in
    decode_bytes) echo decode ;;
    unpack_paths) echo unpack ;;
    *) echo "$1" ;;
  esac
}

max_len_of() {
  case $1 in
    codecs) echo 16384 ;;
    read_*) echo 16384 ;;
    *) echo 65536 ;;
  esac
}

run=$(date +%Y%m%d-%H%M%S)
found=0
report=""
for t in $targets; do
  dir=$(corpus_of "$t")
  corpus=$build/corpus/$dir
  findings=$build/findings/$run/$t
  logs=$build/logs/$t
  mkdir -p "$corpus" "$findings" "$logs" "$build/foreign/$dir"
  rm -f "$logs"/fuzz-*.log
  echo "fuzzing $t for $seconds s on $workers workers"
  # Options go to every job; new inputs are written to the first directory.
  (cd "$logs" && "$build/fuzz/fuzz_$t" -jobs="$workers" -workers="$workers" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$(max_len_of "$t")" \
    -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$build/seeds/$dir" "$root/fuzz/corpus/$dir" "$root/fuzz/regressions/$dir" \
    "$build/foreign/$dir" \
    >"$logs/jobs.log" 2>&1) || true

  # Executions summed over the jobs; coverage of the corpus they built
  # together, measured by one pass over it.
  execs=$(cat "$logs"/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
    awk '{ s += $1 } END { print s + 0 }')
  (cd "$logs" && "$build/fuzz/fuzz_$t" -runs=0 -rss_limit_mb=2048 -timeout=10 -max_len="$(max_len_of "$t")" \
    "$corpus" >"$logs/coverage.log" 2>&1) || true
  cov=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$logs/coverage.log" | tail -n 1)
  ft=$(sed -n 's/.*INITED .*ft: \([0-9]*\).*/\1/p' "$logs/coverage.log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  n=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  found=$((found + n))
  report="$report$(printf '%-13s %12s %7s %8s %8s %9s' "$t" "$execs" "${cov:-?}" "${ft:-?}" "$units" "$n")
"
done

echo
printf '%-13s %12s %7s %8s %8s %9s\n' target executions cov ft corpus findings
printf '%s' "$report"
if [ "$found" -ne 0 ]; then
  echo
  echo "findings:"
  find "$build/findings/$run" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \)
  exit 1
fi
