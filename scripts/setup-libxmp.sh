#!/bin/sh
# SPDX-License-Identifier: Zlib
# Installs what integrations/libxmp/build.sh needs on a Debian machine: the
# tools that regenerate libxmp's configure script (autoconf and automake),
# CMake for libxmp 4.6's other build, and a source entry for Debian's next
# release (trixie), whose libxmp 4.6 source package `build.sh --libxmp 4.6`
# fetches with `apt-get source`.
#
# That entry is deb-src only and lives in an apt configuration of its own
# (/etc/apt/unkwz-trixie-src/apt.conf, with its own index), which only
# build.sh names: in the machine's own sources it would change neither the
# binary packages nor libxmp 4.5, but every other `apt-get source` (the
# cross builds' libogg, libvorbis and googletest, the fuzzed mpg123) would
# take the next release's newer sources. Its mirror is the one the machine's
# own entries for its release already use.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

next=trixie
conf_dir=/etc/apt/unkwz-$next-src
lists=/var/lib/apt/unkwz-$next-src/lists
# An entry that an earlier version of this script put into the machine's
# own sources.
$SUDO rm -f /etc/apt/sources.list.d/unkwz-deb-src-$next.sources
if [ ! -f "$conf_dir/apt.conf" ]; then
  . /etc/os-release
  # The first mirror that serves this machine's own release, as apt reads
  # the configured entries (one-line or deb822 alike); apt knows the
  # release of an entry once it has fetched its index.
  release_mirror() {
    # shellcheck disable=SC2016 # $(REPO_URI) is apt's field, not the shell's
    apt-get indextargets --format '$(REPO_URI)' 'Target-Of: deb' \
      "Release: $VERSION_CODENAME" 2>/dev/null | head -n 1
  }
  mirror=$(release_mirror)
  if [ -z "$mirror" ]; then
    $SUDO apt-get update -qq
    mirror=$(release_mirror)
  fi
  if [ -z "$mirror" ]; then
    echo "$0: no apt entry for $VERSION_CODENAME found to take the mirror from" >&2
    exit 1
  fi
  $SUDO mkdir -p "$conf_dir/sources.list.d" "$lists/partial"
  $SUDO tee "$conf_dir/sources.list.d/$next-src.sources" >/dev/null <<SRC
Types: deb-src
URIs: $mirror
Suites: $next
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  # Only this entry, its own index, and no package caches, so that the
  # machine's apt state stays as it is.
  $SUDO tee "$conf_dir/apt.conf" >/dev/null <<CONF
Dir::Etc::SourceList "$conf_dir/sources.list";
Dir::Etc::SourceParts "$conf_dir/sources.list.d";
Dir::State::Lists "$lists";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
CONF
fi
$SUDO apt-get -c "$conf_dir/apt.conf" update -qq
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  dpkg-dev patch autoconf automake pkg-config make cmake >/dev/null
