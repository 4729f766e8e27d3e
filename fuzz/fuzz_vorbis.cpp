// SPDX-License-Identifier: Zlib
// The Vorbis path on a song of two samples whose blocks lie one after the
// other in a small file: sample 0 a plain Vorbis sample, sample 1 either
// plain or with shared header pages taken from another sample's block. Each
// decodes alone and through one header cache, which must agree.
//
// The input is the file followed by eight bytes of settings:
//   [0] bit 0: sample 0 is stereo; bit 1: sample 1 is stereo;
//       bit 2: sample 1 takes its header pages from elsewhere
//   [1] shared-header source of sample 1, signed (-1: sample 0; anything
//       else points at itself or outside the table; -128 and 127 stand for
//       -32768 and 32767)
//   [2..3] shared-header length (u16)
//   [4..5] size of sample 0's block (u16, cut to the file)
//   [6..7] sample length in frames, low 13 bits plus one (1 to 8192)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "container/song.h"
#include "fuzz_check.h"
#include "samples/codecs.h"
#include "samples/loader.h"

using namespace unkwz;

namespace {
constexpr size_t kSettings = 8;

bool IsOggBlock(ByteView block) { return block.size >= 4 && std::memcmp(block.data, "OggS", 4) == 0; }

// Decodes the sample on its own and through the decode's header cache (as
// the loader does, `cache` having seen the samples before): the cache must
// give the very values of the plain path, unless it refused the header work.
void Decode(ByteView file, const Song &song, uint32_t index, ByteView block, VorbisHeaderCache *cache) {
  // The loader takes only blocks that begin with the Ogg capture pattern
  // down this path; everything else is MPEG audio.
  if (!IsOggBlock(block)) return;
  const SampleRecord &sample = song.samples[index];
  const uint32_t n = sample.length * ((sample.flags & SMP_FLAG_STEREO) ? 2 : 1);
  const ByteView header = SharedHeaderBytes(MakeInputView(file), song, index);
  std::unique_ptr<int16_t[]> out(new int16_t[n]());
  DecodeVorbisSample(header, block, out.get(), n);
  if (cache == nullptr) return;
  std::unique_ptr<int16_t[]> cached(new int16_t[n]());
  if (!DecodeVorbisSample(header, block, cached.get(), n, cache)) return;
  FUZZ_CHECK(std::memcmp(out.get(), cached.get(), sizeof(int16_t) * n) == 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kSettings || size - kSettings > UINT32_MAX) return 0;
  const size_t file_size = size - kSettings;
  const uint8_t *settings = data + file_size;
  const uint32_t split = std::min<uint32_t>(settings[4] | (settings[5] << 8), static_cast<uint32_t>(file_size));
  const uint32_t frames = 1 + ((settings[6] | (settings[7] << 8)) & 0x1FFF);

  std::unique_ptr<uint8_t[]> bytes(new uint8_t[file_size]);
  if (file_size != 0) std::memcpy(bytes.get(), data, file_size);
  const ByteView file{bytes.get(), static_cast<uint32_t>(file_size)};

  SampleRecord samples[2] = {};
  samples[0].flags = static_cast<uint16_t>(SMP_FLAG_LOSSY | ((settings[0] & 1) ? SMP_FLAG_STEREO : 0));
  samples[0].length = frames;
  samples[0].compressed_size = static_cast<int32_t>(split);
  samples[0].data_offset = 0;
  samples[1].flags = static_cast<uint16_t>(((settings[0] & 4) ? SMP_FLAGS_SHARED_VORBIS : SMP_FLAG_LOSSY) |
                                           ((settings[0] & 2) ? SMP_FLAG_STEREO : 0));
  samples[1].length = frames;
  samples[1].compressed_size = static_cast<int32_t>(file_size - split);
  samples[1].data_offset = split;
  // The two extreme byte values stand for the extremes of the 16-bit field.
  const int8_t source = static_cast<int8_t>(settings[1]);
  samples[1].shared_header_source = source == -128 ? INT16_MIN : source == 127 ? INT16_MAX : source;
  samples[1].shared_header_length = static_cast<uint16_t>(settings[2] | (settings[3] << 8));
  Song song{};
  song.header.num_samples = 2;
  song.samples = samples;

  VorbisHeaderCache *cache = NewVorbisHeaderCache(file.size);
  Decode(file, song, 0, ByteView{file.data, split}, cache);
  Decode(file, song, 1, ByteView{file.data + split, static_cast<uint32_t>(file_size - split)}, cache);
  FreeVorbisHeaderCache(cache);
  return 0;
}
