#!/bin/sh
# SPDX-License-Identifier: Zlib
# Fails when the shared library needs any library but libogg, libvorbis,
# libm and libc: MPEG decoding loads libmpg123 at run time instead, and the
# library uses nothing of the C++ runtime. (Cross builds link libogg and
# libvorbis in statically, so those two may be absent.)
set -eu
library="$1"
actual=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
unexpected=$(echo "$actual" | grep -v -x -e 'libc.so.6' -e 'libm.so.6' -e 'libogg.so.0' -e 'libvorbis.so.0' || true)
if [ -n "$unexpected" ] || ! echo "$actual" | grep -q -x 'libc.so.6'; then
  echo "unexpected NEEDED entries in $library:"
  echo "$actual"
  exit 1
fi
echo "needs: $(echo "$actual" | tr '\n' ' ')"
