// SPDX-License-Identifier: Zlib
// MPEG audio blocks, unless the host asks for them to be decoded, are kept
// as silence of the sample's full size: the file that comes out keeps the
// sample, its header and loop points.
#include <cstring>

#include "core/heap.h"
#include "samples/codecs.h"
#include "samples/mpeg_audio.h"

namespace unkwz {
void DecodeMpegSample(ByteView, int16_t *out, uint32_t n) {
  if (n != 0) std::memset(out, 0, static_cast<size_t>(n) * sizeof *out);
}


MpegDecoding ProbeMpegAudio(MpegDecoder &decoder, ByteView block, uint32_t frames, unsigned channels) {
  // A few MPEG frames' worth (a layer III frame holds 1152 sample frames).
  const uint32_t probed = frames < 4 * 1152 ? frames : 4 * 1152;
  const uint32_t n = probed * channels;
  auto *scratch = static_cast<int16_t *>(HeapAlloc(static_cast<size_t>(n == 0 ? 1 : n) * sizeof(int16_t)));
  if (scratch == nullptr) return MpegDecoding::kUndecodable;
  const MpegOutcome outcome = DecodeMpegBlock(decoder, block, scratch, n, channels);
  HeapFree(scratch);
  switch (outcome) {
    case MpegOutcome::kDecoded: return MpegDecoding::kDecoded;
    case MpegOutcome::kUnavailable: return MpegDecoding::kUnavailable;
    case MpegOutcome::kUndecodable: break;
  }
  return MpegDecoding::kUndecodable;
}

}  // namespace unkwz
