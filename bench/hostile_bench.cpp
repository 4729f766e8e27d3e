// SPDX-License-Identifier: Zlib
// What hostile shapes of a file cost against the plain shape of the same
// data: shared Vorbis headers named with a different length by every sample,
// and thousands of tiny MPEG samples.
#include <chrono>
#include <vector>

#include "fixtures.h"
#include "paired.h"
#include "pack/mpeg_encode.h"
#include "pack/vorbis_encode.h"
#include "samples/codecs.h"
#include "samples/mpeg_audio.h"

namespace unkwz {
namespace {
constexpr uint32_t kLengthSamples = 256;
constexpr uint32_t kLengthFrames = 512;
constexpr int kLengthSerial = 93;

// 256 samples share the header pages at the start of the file; each names
// them with a length of its own (pages + 0 to 255 bytes, the bytes past the
// pages being the start of the first sample's audio), against the plain
// case where all name exactly the pages. Every length that covers the pages
// shares one parse, so the ratio stays near 1; the bytes past the pages are
// read again by each sample.
void BM_VorbisHeaderLengths(benchmark::State &state) {
  std::vector<uint8_t> file;
  std::vector<ByteView> blocks;
  uint32_t pages = 0;
  std::vector<size_t> offsets;
  for (uint32_t i = 0; i < kLengthSamples; ++i) {
    const std::vector<int16_t> values = MusicSignal(kLengthFrames, 300 + i, false);
    const std::vector<uint8_t> stream = EncodeVorbis(values.data(), kLengthFrames, 1, 22050, 0.4f, kLengthSerial);
    const uint32_t header_length = VorbisHeaderPagesLength(stream);
    if (i == 0) {
      pages = header_length;
      file.insert(file.end(), stream.begin(), stream.end());
    }
    offsets.push_back(file.size());
    file.insert(file.end(), stream.begin() + header_length, stream.end());
  }
  for (uint32_t i = 0; i < kLengthSamples; ++i) {
    const size_t end = i + 1 < kLengthSamples ? offsets[i + 1] : file.size();
    blocks.push_back(ByteView{file.data() + offsets[i], static_cast<uint32_t>(end - offsets[i])});
  }
  std::vector<int16_t> out(kLengthFrames, 0);
  uint32_t parses = 0;
  auto decode_all = [&](bool own_lengths) {
    VorbisHeaderCache *cache = NewVorbisHeaderCache(static_cast<uint32_t>(file.size()));
    for (uint32_t i = 0; i < kLengthSamples; ++i) {
      const uint32_t length = pages + (own_lengths ? i : 0);
      DecodeVorbisSample(ByteView{file.data(), length}, blocks[i], out.data(), kLengthFrames, cache);
    }
    parses = VorbisHeaderParses(*cache);
    FreeVorbisHeaderCache(cache);
  };
  RunPaired(state, kLengthSamples, [&] { decode_all(true); }, [&] { decode_all(false); });
  state.counters["parses"] = parses;
}
BENCHMARK(BM_VorbisHeaderLengths)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);

constexpr uint32_t kTinySamples = 20000;

// 20000 MPEG samples of one short frame each through one decoder, as one
// decode meets them, against the same samples kept as silence (without
// UNKWZ_DECODE_MPEG). Once, for comparison, a handle made for every sample.
void BM_MpegTinySamples(benchmark::State &state) {
  const Mpg123Library *lib = Mpg123();
  if (lib == nullptr || !MpegEncoderAvailable()) {
    state.SkipWithError("libmpg123 or libmp3lame is missing");
    return;
  }
  const std::vector<int16_t> values = InterleavedMusic(1152, 1, 77);
  const std::vector<uint8_t> stream = EncodeMpeg(values.data(), 1152, 1, 44100, 32);
  // A block of the first bytes only: the shape of a file of many samples
  // of a few bytes, each one frame header at most.
  const ByteView block{stream.data(), static_cast<uint32_t>(stream.size() < 8 ? stream.size() : 8)};
  std::vector<int16_t> out(64, 0);
  auto decode_all = [&] {
    MpegDecoder *decoder = NewMpegDecoder(lib);
    for (uint32_t i = 0; i < kTinySamples; ++i) DecodeMpegBlock(*decoder, block, out.data(), 64, 1);
    FreeMpegDecoder(decoder);
  };
  auto silence_all = [&] {
    for (uint32_t i = 0; i < kTinySamples; ++i) DecodeMpegSample(block, out.data(), 64);
  };
  RunPaired(state, kTinySamples, decode_all, silence_all);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < kTinySamples; ++i) DecodeMpegAudioWith(lib, block, out.data(), 64, 1);
  state.counters["handle_per_sample_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
BENCHMARK(BM_MpegTinySamples)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
