#!/bin/sh
# SPDX-License-Identifier: Zlib
# Writes kwz-depacker.patch anew after a change to kwz.c (or to the libxmp
# tree the patch makes): the current patch is applied to a fresh copy of
# Debian's libxmp source, kwz.c is copied in, and the difference to the
# unpatched source, after the patch's description, becomes the new patch.
#
#   integrations/libxmp/update-patch.sh [WORK_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
if ! ls libxmp_*.dsc >/dev/null 2>&1; then apt-get source --download-only libxmp; fi
dsc=$(ls libxmp_*.dsc | sort | tail -n 1)
rm -rf a b
dpkg-source --no-check -x "$dsc" a >/dev/null
cp -a a b
(cd b && patch -p1 --forward --quiet <"$here/kwz-depacker.patch")
cp "$here/kwz.c" b/src/depackers/kwz.c
{
  sed '/^---$/q' "$here/kwz-depacker.patch"
  diff -ruN a b | sed -E 's#^(---|\+\+\+) ([^\t]*)\t.*#\1 \2#' || true
} >"$work/kwz-depacker.patch"
mv "$work/kwz-depacker.patch" "$here/kwz-depacker.patch"
echo "$here/kwz-depacker.patch written from $dsc"
