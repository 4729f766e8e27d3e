# SPDX-License-Identifier: Zlib
# The variables below are the sourcing script's.
# shellcheck shell=sh disable=SC2154
# Sourced by the scripts that build libraries from Debian's source packages
# (scripts/cross-deps.sh, scripts/web.sh). The script sets, before it calls
# these:
#   sources        the folder the source packages are unpacked in (once: a
#                  later run finds them there)
#   prefix         where the libraries are installed; its stamps say which
#                  are built. Builds run in PREFIX/../build-PACKAGE.
#   jobs           the number of make jobs
#   deb_src_setup  the script that adds the deb-src entries, named when
#                  `apt-get source` fails
# and, for autotools_build:
#   autotools_host        configure's --host
#   autotools_cflags      the CFLAGS
#   autotools_configure   the command configure runs under (emconfigure), or empty
#   autotools_make        the command make runs under (emmake), or empty

# The sources of the machine's own release: a deb-src entry for another
# suite (the next release's libxmp, say) must not change what is built.
. /etc/os-release

log_failure() {  # log_failure LOG: the end of a failed step's log, and stop
  tail -n 30 "$1" >&2
  exit 1
}

fetch() {  # fetch PACKAGE: unpacks Debian's source package once, prints its folder
  if ! ls -d "$sources/$1"-*/ >/dev/null 2>&1; then
    (cd "$sources" && apt-get source -qq "$1/$VERSION_CODENAME" >"$sources/fetch-$1.log" 2>&1) || {
      tail -n 20 "$sources/fetch-$1.log" >&2
      echo "${0##*/}: apt-get source $1 failed (is there a deb-src entry? run $deb_src_setup)" >&2
      exit 1
    }
  fi
  ls -d "$sources/$1"-*/ | head -n 1
}

# Every library is built once per prefix; the stamp says it is done.
built() { [ -f "$prefix/.built-$1" ]; }
done_with() { touch "$prefix/.built-$1"; }

autotools_build() {  # autotools_build PACKAGE CONFIGURE-ARGS...: configure, make, make install
  package="$1"
  shift
  source_dir=$(fetch "$package")
  build_dir="$prefix/../build-$package"
  rm -rf "$build_dir"
  mkdir -p "$build_dir"
  # The wrappers are one word or none.
  # shellcheck disable=SC2086
  (cd "$build_dir" && ${autotools_configure:-} "$source_dir/configure" --host="$autotools_host" --prefix="$prefix" \
      "$@" CFLAGS="$autotools_cflags" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" >configure.log 2>&1) ||
    log_failure "$build_dir/configure.log"
  # shellcheck disable=SC2086
  (cd "$build_dir" && ${autotools_make:-} make -j"$jobs" >make.log 2>&1 &&
      ${autotools_make:-} make install >>make.log 2>&1) ||
    log_failure "$build_dir/make.log"
}
