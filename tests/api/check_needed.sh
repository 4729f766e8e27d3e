#!/bin/sh
# SPDX-License-Identifier: Zlib
# Fails when the shared library needs any library but libogg, libvorbis,
# libm and libc: MPEG decoding loads libmpg123 at run time instead.
set -eu
library="$1"
expected="libc.so.6
libm.so.6
libogg.so.0
libvorbis.so.0"
actual=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected NEEDED entries in $library:"
  echo "$actual"
  exit 1
fi
echo "needs: $(echo "$actual" | tr '\n' ' ')"
