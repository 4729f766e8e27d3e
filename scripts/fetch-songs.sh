#!/bin/sh
# SPDX-License-Identifier: Zlib
# Collects real songs (tracker modules shipped as game and demo music in
# Debian packages) into a cache folder for the tests over real songs and the
# compression table:
#
#   scripts/fetch-songs.sh [CACHE]        (default: build/songs)
#
# Each package of the list below is fetched with `apt-get download` (into
# CACHE/debs/, kept), unpacked with `dpkg-deb -x`, and every IT, XM, S3M,
# MOD and MTM file in it, found by its first bytes (also inside .gz and .zip
# files), is copied to CACHE/files/PACKAGE/. CACHE/manifest.tsv lists each
# song with its package, version, path inside the package, format and the
# licence named by the package's copyright file (kept in CACHE/copyright/).
# A song found twice (same bytes) is kept once. A second run does nothing for
# packages already collected at the same version. None of the songs is part
# of the repository.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${1:-build/songs}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# Packages of Debian 12 that ship songs as tracker modules.
packages="ironseed-data tecnoballz-data heroes-sound-tracks freedroid-data
biniax2-data flobopuyo rafkill-data bomberclone-data rockdodger
circuslinux-data gemdropx pingus-data njam-data
powermanga-data open-invaders-data ri-li-data
penguin-command"

mkdir -p "$cache/debs" "$cache/done" "$cache/copyright" "$cache/files" "$cache/entries"
# The candidate version of every package, from one look-up.
# shellcheck disable=SC2086
candidates=$(apt-cache policy $packages 2>/dev/null |
  awk '/^[^ ]/ { sub(":$", "", $1); name = $1 } /^ *Candidate:/ { print name, $2 }')
missing=0
for package in $packages; do
  version=$(printf '%s\n' "$candidates" | awk -v p="$package" '$1 == p { print $2 }')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    echo "fetch-songs: $package is not known to apt (run apt-get update?)" >&2
    missing=$((missing + 1))
    continue
  fi
  stamp=$cache/done/$package
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then continue; fi
  deb=$(find "$cache/debs" -name "${package}_*.deb" | head -n 1)
  if [ -z "$deb" ] || ! dpkg-deb -f "$deb" Version | grep -qxF "$version"; then
    rm -f "$cache/debs/${package}"_*.deb
    if ! (cd "$cache/debs" && apt-get download -q "$package" >/dev/null 2>&1); then
      echo "fetch-songs: could not download $package" >&2
      missing=$((missing + 1))
      continue
    fi
    deb=$(find "$cache/debs" -name "${package}_*.deb" | head -n 1)
  fi
  # A package collected before at another version: its songs go first.
  rm -rf "${cache:?}/files/$package" "$cache/entries/$package"
  if [ -f "$cache/hashes" ]; then
    grep -v "	$package/" "$cache/hashes" >"$cache/hashes.new" || true
    mv "$cache/hashes.new" "$cache/hashes"
  fi
  tree=$(mktemp -d)
  dpkg-deb -x "$deb" "$tree"
  copyright=$(find "$tree/usr/share/doc" -path "*/copyright" 2>/dev/null | head -n 1)
  if [ -n "$copyright" ]; then cp "$copyright" "$cache/copyright/$package"; fi
  python3 "$root/scripts/collect_songs.py" "$tree" "$cache" "$package" "$version"
  rm -rf "$tree"
  echo "$version" >"$stamp"
done

# One manifest from the entries of the packages of the list (a package left
# out of it since an earlier run is left out), in a stable order.
printf 'file\tpackage\tversion\tpath\tformat\tlicence\n' >"$cache/manifest.tsv.new"
for package in $packages; do
  if [ -f "$cache/entries/$package" ]; then cat "$cache/entries/$package"; fi
done | sort >>"$cache/manifest.tsv.new"
mv "$cache/manifest.tsv.new" "$cache/manifest.tsv"
songs=$(($(wc -l <"$cache/manifest.tsv") - 1))
echo "fetch-songs: $songs songs in $cache"
if [ "$missing" -ne 0 ]; then
  echo "fetch-songs: $missing packages not collected" >&2
  exit 1
fi
