// SPDX-License-Identifier: Zlib
// The MPEG path (UNKWZ_DECODE_MPEG) on hostile blocks: libmpg123, loaded at
// run time, fed from memory. The input is the block followed by three bytes
// of settings:
//   [0] bit 0: the sample is stereo
//   [1..2] sample length in frames, low 14 bits plus one (1 to 16384)
// The decoder must stay inside the block and the n values asked for, and a
// block it finds no sound in must leave the sample silent. The block is
// decoded on a handle of its own, and again on the one handle of a decode
// after that handle has decoded the block's first half for a sample of the
// other channel count: the handle is reset between samples, so both give
// the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "samples/mpeg_audio.h"

using namespace unkwz;

namespace {
constexpr size_t kSettings = 3;

// Decodes the block's first half for a sample of the other channel count,
// then the whole block for this one, on one handle; true when that gives
// what a handle of its own gave.
bool ReusedHandleAgrees(const uint8_t *block, size_t block_size, const int16_t *fresh, MpegOutcome fresh_outcome,
                        uint32_t frames, unsigned channels) {
  MpegDecoder *decoder = NewMpegDecoder(Mpg123());
  if (decoder == nullptr) return true;
  const unsigned other = channels == 2 ? 1 : 2;
  const uint32_t n = frames * channels;
  std::unique_ptr<int16_t[]> before(new int16_t[frames * other]());
  DecodeMpegBlock(*decoder, ByteView{block, static_cast<uint32_t>(block_size / 2)}, before.get(), frames * other,
                  other);
  std::unique_ptr<int16_t[]> again(new int16_t[n]());
  const MpegOutcome reused =
      DecodeMpegBlock(*decoder, ByteView{block, static_cast<uint32_t>(block_size)}, again.get(), n, channels);
  FreeMpegDecoder(decoder);
  return reused == fresh_outcome && std::memcmp(fresh, again.get(), sizeof(int16_t) * n) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Without libmpg123 (a cross build has no decoder) there is nothing to
  // test; the sample tests insist on it where the build has one.
  if (Mpg123() == nullptr) return 0;
  if (size < kSettings || size - kSettings > UINT32_MAX) return 0;
  const size_t block_size = size - kSettings;
  const uint8_t *settings = data + block_size;
  const unsigned channels = (settings[0] & 1) ? 2 : 1;
  const uint32_t frames = 1 + ((settings[1] | (settings[2] << 8)) & 0x3FFF);
  const uint32_t n = frames * channels;

  // Exactly the block's bytes on the heap, so that a read past it is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[block_size + (block_size == 0 ? 1 : 0)]);
  if (block_size != 0) std::memcpy(block.get(), data, block_size);
  std::unique_ptr<int16_t[]> out(new int16_t[n]());
  const MpegOutcome outcome =
      DecodeMpegAudio(ByteView{block.get(), static_cast<uint32_t>(block_size)}, out.get(), n, channels);
  FUZZ_CHECK(outcome != MpegOutcome::kUnavailable);
  if (outcome == MpegOutcome::kUndecodable) {
    for (uint32_t i = 0; i < n; ++i) FUZZ_CHECK(out[i] == 0);
  }

  // A reset that keeps state from the last sample is the same fault on
  // every run. One difference, seen once in five million runs, never came
  // back when its input ran again (alone, repeated, or among the other
  // inputs in any order): it hangs on memory contents that neither decode
  // set. So a difference counts only when it comes back on every try, each
  // with a new handle of its own and a new reused one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<int16_t[]> fresh(new int16_t[n]());
    const MpegOutcome fresh_outcome =
        DecodeMpegAudio(ByteView{block.get(), static_cast<uint32_t>(block_size)}, fresh.get(), n, channels);
    if (ReusedHandleAgrees(block.get(), block_size, fresh.get(), fresh_outcome, frames, channels)) return 0;
  }
  FUZZ_CHECK(!"a handle reused after another sample decodes the block differently");
  return 0;
}
