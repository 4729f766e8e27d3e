#!/bin/sh
# SPDX-License-Identifier: Zlib
# Fails when unkwz.dll exports anything but the three public functions under
# their plain C names, or needs a DLL that Windows does not ship (the Ogg and
# Vorbis libraries and the compiler's runtime are linked in).
set -eu
objdump="$1"
dll="$2"
expected="UNKWZ_Decode
UNKWZ_Free
UNKWZ_GetVersion"
# The export table lists "[ordinal] name" rows after "[Ordinal/Name Pointer] Table".
actual=$("$objdump" -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports in $dll:"
  echo "$actual"
  exit 1
fi
imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for name in $imports; do
  case "$name" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
    *) echo "$dll needs $name"; exit 1 ;;
  esac
done
echo "exports: $(echo "$actual" | tr '\n' ' '); imports: $(echo "$imports" | tr '\n' ' ')"
