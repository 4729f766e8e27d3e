#!/bin/sh
# SPDX-License-Identifier: Zlib
# Checks the KWZ depacker inside libxmp.
#
#   integrations/libxmp/test.sh [--sanitize] [--libxmp 4.5|4.6] BUILD_DIR
#
# BUILD_DIR is a CMake build directory of unkwz with libunkwz.a and the unkwz
# program built. The patched libxmp (4.5 unless --libxmp says 4.6) is built
# there once (integrations/libxmp/build.sh, again when the depacker, the
# patch or libunkwz.a change); it must need nothing of the C++ runtime.
#
# For every KWZ file under tests/data/corpus/, tests/data/mpeg/ and examples/
# (and under $KWZ_EXTRA_CORPUS, if set), one program (xmp_dump.c) against the
# patched libxmp loads the KWZ file and the module that `unkwz` rebuilt from
# it: the module info and 10 seconds of rendered PCM must be identical, byte
# for byte. The files with MPEG samples must not render silence where
# libmpg123 is installed. The system's libxmp must refuse the KWZ file.
# Damaged copies of a few files (damage.py) must fail to load with libxmp's
# error and no fault; randomly changed copies must load or fail, never crash.
# With 4.5, whose depacker writes the module to a temporary file, a write
# that fails there must fail the load.
#
# With --sanitize, the patched libxmp and the program against it are built
# with AddressSanitizer (BUILD_DIR's libunkwz.a then comes from a sanitizer
# build), so any fault inside the player, depacker or decoder stops the run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
sanitize=0
series=4.5
while [ $# -gt 1 ]; do
  case $1 in
    --sanitize) sanitize=1; shift ;;
    --libxmp) series=$2; shift 2 ;;
    *) break ;;
  esac
done
case $series in 4.5 | 4.6) ;; *) set -- ;; esac
if [ $# -ne 1 ]; then
  echo "usage: $0 [--sanitize] [--libxmp 4.5|4.6] BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
unkwz=$build/unkwz
for need in "$build/libunkwz.a" "$unkwz"; do
  if [ ! -f "$need" ]; then echo "$0: $need is not built" >&2; exit 2; fi
done
cc=${CC:-cc}
# Faults end the process with a signal (status 128 and up), never with the
# exit status of a refused file.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1

# ---- the patched libxmp, built once per input ------------------------------
prefix=$build/libxmp-kwz-$series
if [ $sanitize = 1 ]; then
  asan_cflags="-g -O1 -fsanitize=address -fno-omit-frame-pointer"
  asan_ldflags="-fsanitize=address,undefined"
else
  asan_cflags=
  asan_ldflags=
fi
stamp=$(cat "$here/$series"/* "$here/build.sh" "$build/libunkwz.a" | cksum)" $cc $asan_cflags"
if [ "$(cat "$prefix/.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$prefix/lib" "$prefix/include"
  if [ $sanitize = 1 ]; then
    CFLAGS=$asan_cflags LDFLAGS=$asan_ldflags UNKWZ_BUILD_DIR=$build \
      "$here/build.sh" --libxmp "$series" "$prefix"
  else
    UNKWZ_BUILD_DIR=$build "$here/build.sh" --libxmp "$series" "$prefix"
  fi
  echo "$stamp" >"$prefix/.stamp"
fi

# ---- the same program against each libxmp ---------------------------------
work=$build/libxmp-kwz-$series-test
rm -rf "$work"
mkdir -p "$work"
warn="-Wall -Wextra -Werror"
# shellcheck disable=SC2046
"$cc" -O2 $warn -o "$work/dump-system" "$here/xmp_dump.c" $(pkg-config --cflags --libs libxmp)
# shellcheck disable=SC2086
"$cc" -O1 -g $warn $asan_cflags -o "$work/dump-kwz" "$here/xmp_dump.c" -I"$prefix/include" \
  -L"$prefix/lib" -Wl,-rpath,"$prefix/lib" -lxmp $asan_ldflags

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
}

# libunkwz is C++ inside; a player linking libxmp must not get its runtime.
if readelf -d "$prefix/lib/libxmp.so" | grep -E 'NEEDED.*(libstdc\+\+|libgcc_s)'; then
  fail "libxmp.so needs the C++ runtime"
else
  pass
fi
# MPEG samples are decoded where libunkwz can load libmpg123.
have_mpg123=0
if ldconfig -p | grep -q 'libmpg123\.so\.0 '; then have_mpg123=1; fi

# run OUT ERR COMMAND...: runs COMMAND with its output in OUT and ERR and
# leaves its exit status in $status: 0 loaded, 3 refused, anything else is a
# fault.
run() {
  out=$1
  err=$2
  shift 2
  set +e
  "$@" >"$out" 2>"$err"
  status=$?
  set -e
}

# ---- every KWZ file: the same song as its rebuilt module ----------------
list=$work/files
{
  find "$repo/tests/data/corpus" "$repo/tests/data/mpeg" "$repo/examples" -name '*.kwz' \
    -type f 2>/dev/null
  if [ -n "${KWZ_EXTRA_CORPUS:-}" ]; then find "$KWZ_EXTRA_CORPUS" -name '*.kwz' -type f; fi
} | sort >"$list"
if [ ! -s "$list" ]; then
  echo "$0: no KWZ files found" >&2
  exit 1
fi
t=$work/tmp
mkdir -p "$t"
while read -r file; do
  name=${file#"$repo"/}
  if ! "$unkwz" -q -c "$file" >"$t/module"; then
    fail "$name: unkwz cannot rebuild it"
    continue
  fi
  run "$t/module.txt" "$t/module.err" "$work/dump-kwz" "$t/module" "$t/module.pcm"
  if [ $status != 0 ]; then
    fail "$name: libxmp does not load the rebuilt module ($(tail -n 1 "$t/module.txt"))"
    continue
  fi
  run "$t/kwz.txt" "$t/kwz.err" "$work/dump-kwz" "$file" "$t/kwz.pcm"
  if [ $status != 0 ]; then
    fail "$name: the patched libxmp does not load it (status $status, $(tail -n 1 "$t/kwz.txt"))"
    sed 's/^/    /' "$t/kwz.err" | head -n 20
    continue
  fi
  if ! cmp -s "$t/module.txt" "$t/kwz.txt"; then
    fail "$name: the module info differs"
    diff "$t/module.txt" "$t/kwz.txt" | head -n 10 | sed 's/^/    /'
    continue
  fi
  if ! cmp -s "$t/module.pcm" "$t/kwz.pcm"; then
    fail "$name: the rendered sound differs"
    continue
  fi
  case $name in
    tests/data/mpeg/*)
      # Every sample of these songs is MPEG-coded: undecoded, they are silent.
      if [ $have_mpg123 = 1 ] && [ "$(tr -d '\000' <"$t/kwz.pcm" | head -c 1 | wc -c)" = 0 ]; then
        fail "$name: MPEG samples render as silence"
        continue
      fi ;;
  esac
  run /dev/null /dev/null "$work/dump-system" "$file"
  if [ $status != 3 ]; then
    fail "$name: the system's libxmp does not refuse the KWZ file (status $status)"
    continue
  fi
  pass
done <"$list"

# ---- damaged files: an error, no fault -------------------------------------
damaged=$work/damaged
for source in \
  "$repo/tests/data/corpus/kwz/raw/test-dev_data_m_JUHO_-_Ihana_paiva.xm.kwz" \
  "$repo/tests/data/corpus/kwz/v4/test-dev_data_ft2_volume_fadeout.xm.kwz" \
  "$repo/tests/data/corpus/kwz/vorbis/test-dev_cases_it_Bidi-Loops.it.kwz" \
  "$repo/examples/tune-it.kwz"; do
  python3 "$here/damage.py" "$source" "$damaged"
done
for file in "$damaged"/*.kwz; do
  name=damaged/${file##*/}
  case $file in
    *.huge-unpacked.depack-error.kwz)
      # Under a memory limit the decoder's allocation of the song data fails
      # and becomes the depacker's error. (AddressSanitizer reserves more
      # address space than such a limit allows, so its build runs the file
      # without one.)
      if [ $sanitize = 1 ]; then
        run "$t/out.txt" "$t/err.txt" "$work/dump-kwz" "$file"
      else
        run "$t/out.txt" "$t/err.txt" sh -c 'ulimit -v 1048576 && exec "$@"' sh \
          "$work/dump-kwz" "$file"
      fi ;;
    *)
      run "$t/out.txt" "$t/err.txt" "$work/dump-kwz" "$file" ;;
  esac
  case $file in
    *-error.kwz)
      case $file in
        *.depack-error.kwz) expected="load error -5" ;; # -XMP_ERROR_DEPACK
        *) expected="load error -3" ;;                  # -XMP_ERROR_FORMAT
      esac
      if [ $status = 3 ] && [ "$(tail -n 1 "$t/out.txt")" = "$expected" ]; then pass; else
        fail "$name: status $status, $(tail -n 1 "$t/out.txt"), not $expected"
        sed 's/^/    /' "$t/err.txt" | head -n 20
      fi ;;
    *)
      if [ $status = 0 ] || [ $status = 3 ]; then pass; else
        fail "$name: status $status"
        sed 's/^/    /' "$t/err.txt" | head -n 20
      fi ;;
  esac
done

# ---- 4.5: a failed write of the temporary module fails the load -----------
# Under a file size limit below the module's size the depacker's write to
# libxmp's temporary file fails (SIGXFSZ ignored, so the write returns
# EFBIG); the load must then fail as a depack error, not go on with a
# truncated module.
if [ "$series" = 4.5 ]; then
  big=$repo/tests/data/corpus/kwz/lossless/test-dev_data_m_MRHPx-HBTN_LUCiFER.xm.kwz
  "$unkwz" -q -c "$big" >"$t/module"
  if [ "$(wc -c <"$t/module")" -le 65536 ]; then
    fail "short write: the module of $big is too small for the test"
  else
    run "$t/out.txt" "$t/err.txt" sh -c 'trap "" XFSZ; ulimit -f 64 && exec "$@"' sh \
      "$work/dump-kwz" "$big"
    if [ $status = 3 ] && [ "$(tail -n 1 "$t/out.txt")" = "load error -5" ]; then pass; else
      fail "short write: status $status, $(tail -n 1 "$t/out.txt"), not load error -5"
    fi
  fi
fi

rm -rf "$t"
mode=plain
if [ $sanitize = 1 ]; then mode=AddressSanitizer; fi
echo "libxmp $series with the KWZ depacker ($mode): $(wc -l <"$list") KWZ files and the damaged copies"
echo "libxmp-$series: $passed passed, $failed failed"
[ "$failed" = 0 ]
