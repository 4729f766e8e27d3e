#!/bin/sh
# SPDX-License-Identifier: Zlib
# Fails when the shared library exports any symbol but the three public ones.
set -eu
library="$1"
expected="UNKWZ_Decode
UNKWZ_Free
UNKWZ_GetVersion"
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | grep -v '^$' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exported symbols in $library:"
  echo "$actual"
  exit 1
fi
echo "exports: $(echo "$actual" | tr '\n' ' ')"
