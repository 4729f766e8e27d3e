#!/bin/sh
# SPDX-License-Identifier: Zlib
# Writes VERSION/kwz-depacker.patch anew after a change to libxmp's own files.
#
#   integrations/libxmp/update-patch.sh [--libxmp 4.5|4.6] WORK_DIR
#
# The first run unpacks Debian's libxmp source of the series twice into
# WORK_DIR, as a/ and b/, applies the current patch to b/ and stops: edit
# b/ there. The next run with the same WORK_DIR writes the difference of a/
# and b/, after the patch's description, as the new patch. The files kept
# beside the patch (kwz.c, and 4.6's test/test.kwz) are copied in by
# build.sh and are left out of the patch.
set -eu
series=4.5
if [ "${1:-}" = --libxmp ] && [ $# -ge 2 ]; then series=$2; shift 2; fi
case $series in 4.5 | 4.6) ;; *) set -- ;; esac
if [ $# -ne 1 ]; then
  echo "usage: $0 [--libxmp 4.5|4.6] WORK_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
patch=$here/$series/kwz-depacker.patch
mkdir -p "$1"
cd "$1"

if [ ! -d b ]; then
  if ! ls libxmp_"$series".*.dsc >/dev/null 2>&1; then
    # 4.6 through the apt configuration of scripts/setup-libxmp.sh, as build.sh
    apt_config=
    next_config=${LIBXMP_NEXT_APT_CONFIG:-/etc/apt/unkwz-trixie-src/apt.conf}
    if [ "$series" = 4.6 ] && [ -f "$next_config" ]; then apt_config="-c $next_config"; fi
    # shellcheck disable=SC2086
    version=$(apt-cache $apt_config showsrc libxmp | sed -n 's/^Version: //p' |
              grep "^$series\\." | sort -V | tail -n 1)
    # shellcheck disable=SC2086
    apt-get $apt_config source --download-only "libxmp=$version"
  fi
  dsc=$(ls libxmp_"$series".*.dsc | sort -V | tail -n 1)
  dpkg-source --no-check -x "$dsc" a >/dev/null
  cp -a a b
  (cd b && patch -p1 --forward --quiet -i "$patch")
  echo "$(pwd)/b is $dsc with the patch: edit it, then run $0 again"
  exit 0
fi

new=$(mktemp)
{
  sed '/^---$/q' "$patch"
  # Headers as `diff -ruN a b` writes them, without the dates and options.
  diff -ruN -x kwz.c -x test.kwz -x '*.orig' a b |
    sed -E -e 's#^(---|\+\+\+) ([^\t]*)\t.*#\1 \2#' -e 's#^diff -ruN .* a/#diff -ruN a/#' || true
} >"$new"
mv "$new" "$patch"
echo "$patch written from $(pwd)/a and b"
