// SPDX-License-Identifier: Zlib
// The MPEG sample path against a bare libmpg123 decode of the same stream.
#include <vector>

#include "fixtures.h"
#include "paired.h"
#include "pack/mpeg_encode.h"
#include "samples/mpeg_audio.h"
#include "samples/mpg123/library.h"

namespace unkwz {
namespace {
// Ten seconds at 44.1 kHz.
constexpr uint32_t kFrames = 441000;

// The whole stream fed at once and decoded in one call into the output, in
// the stream's own layout: the least a caller of libmpg123 does.
size_t BareMpg123Decode(const Mpg123Library &lib, const std::vector<uint8_t> &stream, int16_t *out, size_t values) {
  int error = 0;
  mpg123_handle *handle = lib.open_handle(nullptr, &error);
  if (handle == nullptr) return 0;
  size_t done = 0;
  if (lib.open_feed(handle) == MPG123_OK) {
    size_t got = 0;
    int result = lib.decode(handle, stream.data(), stream.size(), out, 2 * values, &got);
    done += got;
    while (done < 2 * values && (result == MPG123_OK || result == MPG123_NEW_FORMAT)) {
      result = lib.decode(handle, nullptr, 0, reinterpret_cast<uint8_t *>(out) + done, 2 * values - done, &got);
      done += got;
    }
    lib.close(handle);
  }
  lib.delete_handle(handle);
  return done / 2;
}

void BM_Mpeg(benchmark::State &state, int channels) {
  const Mpg123Library *lib = Mpg123();
  if (lib == nullptr || !MpegEncoderAvailable()) {
    state.SkipWithError("libmpg123 or libmp3lame is missing");
    return;
  }
  const std::vector<int16_t> interleaved = InterleavedMusic(kFrames, channels, 31);
  const std::vector<uint8_t> stream = EncodeMpeg(interleaved.data(), kFrames, channels, 44100, 128);
  const uint32_t n = kFrames * static_cast<uint32_t>(channels);
  const ByteView block{stream.data(), static_cast<uint32_t>(stream.size())};
  std::vector<int16_t> ours(n, 0), bare(n + 4096, 0);
  if (DecodeMpegAudio(block, ours.data(), n, static_cast<unsigned>(channels)) != MpegOutcome::kDecoded ||
      BareMpg123Decode(*lib, stream, bare.data(), bare.size()) < n / 2) {
    state.SkipWithError("the stream does not decode");
    return;
  }
  RunPaired(
      state, n, [&] { DecodeMpegAudio(block, ours.data(), n, static_cast<unsigned>(channels)); },
      [&] {
        size_t got = BareMpg123Decode(*lib, stream, bare.data(), bare.size());
        benchmark::DoNotOptimize(got);
      });
}

BENCHMARK_CAPTURE(BM_Mpeg, mono, 1)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mpeg, stereo, 2)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
