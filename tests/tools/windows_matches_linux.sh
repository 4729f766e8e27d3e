#!/bin/sh
# SPDX-License-Identifier: Zlib
# The Windows programs write the bytes the Linux programs write: unkwz.exe
# and the native unkwz rebuild every KWZ file of the corpus (-r -d, in
# folders whose names are not ASCII), kwzpack.exe and the native kwzpack
# pack every module, and the two output trees must be equal file for file.
#
#   tests/tools/windows_matches_linux.sh NATIVE_BUILD WINDOWS_BUILD
#
# Run by scripts/cross.sh after the Windows tests, with wine set up; the
# corpus is tests/data/corpus, or UNKWZ_CORPUS_DIR.
set -eu
native=$1
windows=$2
corpus=${UNKWZ_CORPUS_DIR:-$(cd "$(dirname "$0")/../data/corpus" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each KWZ folder of the corpus under a name outside ASCII, the tree kept.
# Not the Vorbis files: their sound comes from libvorbis's float arithmetic,
# and the Linux build uses the system's libvorbis while the Windows one
# links libvorbis built from the same source with other compiler flags (a
# sample in a hundred thousand is rounded the other way).
mkdir -p "$work/in/Sammlung – ünï/日本"
for variant in "$corpus"/kwz/*/; do
  [ "$(basename "$variant")" = vorbis ] || cp -R "$variant" "$work/in/Sammlung – ünï/"
done
cp "$corpus"/kwz/lossless/*.kwz "$work/in/Sammlung – ünï/日本/"
mkdir -p "$work/modules/Módulos"
cp "$corpus"/modules/* "$work/modules/Módulos/"

cd "$work"
"$native/unkwz" -q -r -d linux/unkwz in
wine "$windows/bin/unkwz.exe" -q -r -d windows/unkwz in
"$native/kwzpack" -q -r -d linux/kwzpack modules
wine "$windows/bin/kwzpack.exe" -q -r -d windows/kwzpack modules

count=$(find linux -type f | wc -l)
[ "$count" -gt 0 ] || { echo "nothing was written"; exit 1; }
if ! diff -r linux windows >diff.txt; then
  echo "the Windows programs wrote other files or other bytes than the Linux ones:"
  head -20 diff.txt
  exit 1
fi
echo "the Windows programs wrote the same $count files as the Linux ones"
