# SPDX-License-Identifier: Zlib
# Sourced by the scripts here. `need TOOL:PACKAGE...` stops the script,
# naming each missing tool and the Debian package that has it, before a
# build step would fail on it with less to say.
need() {
  missing=""
  packages=""
  for pair in "$@"; do
    if ! command -v "${pair%%:*}" >/dev/null 2>&1; then
      missing="$missing ${pair%%:*}"
      packages="$packages ${pair#*:}"
    fi
  done
  if [ -n "$missing" ]; then
    echo "${0##*/}: not installed:$missing; scripts/setup.sh installs everything," \
         "or: apt-get install$packages" >&2
    exit 1
  fi
}
