#!/bin/sh
# SPDX-License-Identifier: Zlib
# The player example (examples/play.c) on every shipped example: its WAV file
# must be a well-formed 44.1 kHz 16-bit stereo file, not silent, and its
# sound must be exactly what libxmp renders from the module that `unkwz`
# rebuilt (xmp_dump, loading the module file itself). The whole song is
# rendered, so the WAV ends where the song does; the reference is a longer
# render that goes on into the song's repeat. KWZ files given after WORK_DIR
# are checked the same way: a song whose samples are all MPEG-coded, which
# the player must decode as unkwz does (where libmpg123 is installed; else
# both render the samples as silence and only the silence check fails).
#
#   play_example_test.sh UNKWZ_PLAY UNKWZ XMP_DUMP EXAMPLES_DIR WORK_DIR [KWZ...]
set -eu
play=$1 unkwz=$2 dump=$3 examples=$4 work=$5
shift 5
rm -rf "$work"
mkdir -p "$work"
failed=0
checked=0
fail() {
  echo "FAIL $1"
  failed=$((failed + 1))
}

u32_at() { # FILE OFFSET: a little-endian u32
  od -An -tu4 -j "$2" -N 4 --endian=little "$1" | tr -d ' '
}

for kwz in "$examples"/*.kwz "$@"; do
  name=${kwz##*/}
  wav=$work/$name.wav
  if ! "$play" "$kwz" "$wav" >"$work/play.out"; then fail "$name: unkwz_play failed"; continue; fi
  size=$(wc -c <"$wav")
  data_size=$((size - 44))
  if [ "$(head -c 4 "$wav")" != RIFF ] || [ "$(dd if="$wav" bs=1 skip=8 count=8 2>/dev/null)" != "WAVEfmt " ] ||
     [ "$(dd if="$wav" bs=1 skip=36 count=4 2>/dev/null)" != data ]; then
    fail "$name: not a WAV file"; continue
  fi
  if [ "$(u32_at "$wav" 24)" != 44100 ] || [ "$(od -An -tu2 -j 22 -N 2 --endian=little "$wav" | tr -d ' ')" != 2 ] ||
     [ "$(od -An -tu2 -j 34 -N 2 --endian=little "$wav" | tr -d ' ')" != 16 ]; then
    fail "$name: not 44.1 kHz 16-bit stereo"; continue
  fi
  if [ "$(u32_at "$wav" 40)" != "$data_size" ] || [ "$(u32_at "$wav" 4)" != $((size - 8)) ]; then
    fail "$name: the chunk sizes do not match the file"; continue
  fi
  # More than a second and less than a minute: the examples are short songs.
  if [ "$data_size" -le 176400 ] || [ "$data_size" -ge $((60 * 176400)) ]; then
    fail "$name: $data_size bytes of sound"; continue
  fi
  tail -c +45 "$wav" >"$work/data"
  if ! od -An -tx1 -v "$work/data" | grep -q '[1-9a-f]'; then fail "$name: silent"; continue; fi

  "$unkwz" -q -c "$kwz" >"$work/module"
  if ! "$dump" "$work/module" "$work/reference.pcm" 60 >/dev/null; then
    fail "$name: libxmp cannot render the rebuilt module"; continue
  fi
  if ! cmp -s -n "$data_size" "$work/data" "$work/reference.pcm"; then
    fail "$name: the sound differs from the rebuilt module's"; continue
  fi
  # The song ends where it repeats: the reference goes on past the WAV.
  if cmp -s "$work/data" "$work/reference.pcm"; then
    fail "$name: the reference render is no longer than the WAV"; continue
  fi
  checked=$((checked + 1))
done
echo "play: $checked passed, $failed failed"
[ "$failed" = 0 ] && [ "$checked" -gt 0 ]
