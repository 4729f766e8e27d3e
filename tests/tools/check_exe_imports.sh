#!/bin/sh
# SPDX-License-Identifier: Zlib
# Fails when a Windows program needs a DLL that Windows does not ship: the
# library, libogg, libvorbis, libmp3lame and the compiler's runtime are
# linked into unkwz.exe and kwzpack.exe, so that each runs copied alone.
set -eu
objdump="$1"
shift
for exe in "$@"; do
  imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$imports" ] || { echo "$exe: no import table found"; exit 1; }
  for name in $imports; do
    case "$name" in
      kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
      *) echo "$exe needs $name"; exit 1 ;;
    esac
  done
  echo "$(basename "$exe") imports: $(echo "$imports" | tr '\n' ' ')"
done
