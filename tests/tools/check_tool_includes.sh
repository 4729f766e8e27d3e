#!/bin/sh
# SPDX-License-Identifier: Zlib
# The programs reach the library through narrow interfaces only: the public
# header, src/api/inspect.h for decoding and src/pack/packing.h for packing.
# Any other header of src/ (a reader, a writer, the song model), however it
# is named, fails this test; the programs' own headers and tools/common's
# are included by their bare names.
set -eu
status=0
for tool in "$1"/tools/*/; do
  files=$(find "$tool" -name '*.cpp' -o -name '*.h')
  [ -n "$files" ] || continue
  # shellcheck disable=SC2086
  bad=$(grep -Hn '^[[:space:]]*#[[:space:]]*include' $files |
        grep -v -e '#include "unkwz.h"' -e '#include "api/inspect.h"' -e '#include "pack/packing.h"' |
        grep -E '#[[:space:]]*include[[:space:]]*("[^"]*[/.][/.]|"[^"]*/|<(api|container|core|pack|samples|writers)/)' || true)
  if [ -n "$bad" ]; then
    echo "$(basename "$tool") includes headers beside unkwz.h, api/inspect.h and pack/packing.h:"
    echo "$bad"
    status=1
  fi
done
# The interfaces themselves stay narrow: the small kinds and status of
# src/core/ and the packing options, not the loader, writers or readers.
for interface in api/inspect.h pack/packing.h; do
  bad=$(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1/src/$interface" |
        grep -v -e '#include "core/' -e '#include "pack/pack_options.h"' -e '#include "pack/text_format.h"' || true)
  if [ -n "$bad" ]; then
    echo "src/$interface pulls in more than the small headers it needs:"
    echo "$bad"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the programs include only unkwz.h, api/inspect.h, pack/packing.h and their own headers"
exit "$status"
