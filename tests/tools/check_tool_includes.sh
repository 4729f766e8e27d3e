#!/bin/sh
# SPDX-License-Identifier: Zlib
# The command-line tool reaches the library through one narrow interface:
# the public header and src/api/inspect.h, nothing of the layers below.
set -eu
tools=$1/tools/unkwz
bad=$(grep -n '#include "' "$tools"/*.cpp "$tools"/*.h | grep -v '#include "unkwz.h"' |
      grep -v '#include "api/inspect.h"' | grep '#include "[a-z_]*/' || true)
if [ -n "$bad" ]; then
  echo "tools/unkwz includes internal headers beside api/inspect.h:"
  echo "$bad"
  exit 1
fi
echo "tools/unkwz includes only unkwz.h, api/inspect.h and its own headers"
