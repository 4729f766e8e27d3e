#!/bin/sh
# SPDX-License-Identifier: Zlib
# Builds the Debian packages libunkwz2 (the shared library), libunkwz-dev
# (header, static library, unkwz.pc, the CMake package) and unkwz (both
# programs) into build-deb/, as `dpkg-buildpackage -us -uc -b` on a clean
# export of the tree with packaging/debian/ as its debian/ folder, then runs
# lintian on them: any error fails, the warnings are printed.
#
#   scripts/deb.sh [--check]
#
# The export is `git archive` of the tracked files as they are in the work
# tree (uncommitted changes included; untracked and ignored files never), so
# a new file must be added to git before it can be packaged. --check runs
# the plain test suite inside the package build (dh_auto_test); without it
# the build uses the nocheck profile, since scripts/test.sh runs that suite
# and more. scripts/deb-test.sh then installs the packages into a fresh root.
# JOBS sets the build's parallel jobs (default: the cores).
set -eu
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/deb.sh [--check]" >&2; exit 2 ;;
esac
for need in git:git dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian; do
  command -v "${need%%:*}" >/dev/null || {
    echo "$0: ${need%%:*} is missing: apt-get install ${need#*:} (scripts/setup.sh installs it)" >&2
    exit 1
  }
done

# The package's upstream version is the project's version.
version=$(sed -n 's/^project(unkwz VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
if [ "${package_version%-*}" != "$version" ]; then
  echo "$0: packaging/debian/changelog is at $package_version, the project at $version:" \
       "add a changelog entry for $version" >&2
  exit 1
fi

out=$PWD/build-deb
rm -rf "$out"
mkdir -p "$out"
tree=$(git stash create)
git archive --format=tar.gz --prefix="unkwz-$version/" -o "$out/unkwz_$version.orig.tar.gz" "${tree:-HEAD}"
tar -C "$out" -xzf "$out/unkwz_$version.orig.tar.gz"
src=$out/unkwz-$version
cp -a "$src/packaging/debian" "$src/debian"

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ $check = 1 ]; then
  options="parallel=$jobs" profiles=""
else
  options="parallel=$jobs nocheck" profiles="-Pnocheck"
fi
started=$(date +%s)
# shellcheck disable=SC2086
if ! (cd "$src" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc -b $profiles) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "$0: dpkg-buildpackage failed (whole log: $out/build.log)" >&2
  exit 1
fi
echo "packages built in $(($(date +%s) - started)) s:"
(cd "$out" && ls -1 ./*.deb)
for package in libunkwz2 libunkwz-dev unkwz; do
  ls "$out/${package}_${package_version}_"*.deb >/dev/null 2>&1 ||
    { echo "$0: $package was not built" >&2; exit 1; }
done

changes=$(ls "$out"/unkwz_"${package_version}"_*.changes)
if ! lintian --fail-on error --tag-display-limit 0 "$changes" >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log" >&2
  echo "$0: lintian found errors" >&2
  exit 1
fi
if [ -s "$out/lintian.log" ]; then
  echo "lintian:"
  cat "$out/lintian.log"
else
  echo "lintian: nothing to report"
fi
