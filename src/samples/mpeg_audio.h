// SPDX-License-Identifier: Zlib
// Decoding MPEG audio sample blocks (layers I to III) with libmpg123, which
// the library loads at run time: it gains no link-time dependency, and where
// libmpg123 is missing the samples stay silent, as without decoding.
#pragma once

#include <cstdint>

#include "core/input_view.h"
#include "core/module_kinds.h"

namespace unkwz {
enum class MpegOutcome {
  kDecoded,      // at least one frame of sound was written
  kUndecodable,  // libmpg123 found no audio in the block (or could not start)
  kUnavailable,  // libmpg123 cannot be loaded
};

// The functions of one loaded libmpg123; opaque outside the decoder.
struct Mpg123Library;
struct MpegDecoder;

// Decodes the first few frames of `block` for a sample of `frames` frames
// and `channels` channels on `decoder`, to tell whether it has sound
// (kDecoded), none (kUndecodable), or libmpg123 is missing (kUnavailable).
MpegDecoding ProbeMpegAudio(MpegDecoder &decoder, ByteView block, uint32_t frames, unsigned channels);

// The libmpg123 of the process, loaded on the first call and kept until the
// process ends; none when it cannot be loaded or lacks a function we use.
// Safe to call from several threads at once.
const Mpg123Library *Mpg123();

// Decodes `block`, one MPEG audio stream, into the first n values of `out`
// for a sample of `channels` (1 or 2) channels, interleaved by frame. The
// encoder delay and padding that a LAME/Xing header states are dropped, so
// value 0 is the first frame of the sound. A stream of the other channel
// count is mixed down or doubled; its sample rate does not matter: every
// decoded frame is one sample frame. Values the stream does not reach keep
// what they held (the loader's buffer is zero). Reads only `block`; time is
// linear in the block and in n.
MpegOutcome DecodeMpegAudio(ByteView block, int16_t *out, uint32_t n, unsigned channels);

// The same with a given library (none: kUnavailable, nothing written).
MpegOutcome DecodeMpegAudioWith(const Mpg123Library *library, ByteView block, int16_t *out, uint32_t n,
                                unsigned channels);

// One libmpg123 handle kept for every MPEG sample of a decode. Setting a
// handle up costs more than decoding a short block, and a file can hold
// 65535 samples of a few bytes each; the handle is reset between samples,
// so each block decodes exactly as with a handle of its own. The handle is
// opened at the first block that needs it.
// None when out of memory; `library` none gives a decoder that answers
// kUnavailable.
MpegDecoder *NewMpegDecoder(const Mpg123Library *library);
void FreeMpegDecoder(MpegDecoder *decoder);
// As DecodeMpegAudioWith, on the decoder's handle.
MpegOutcome DecodeMpegBlock(MpegDecoder &decoder, ByteView block, int16_t *out, uint32_t n, unsigned channels);

}  // namespace unkwz
