// SPDX-License-Identifier: Zlib
#include "pack/mpeg_encode.h"

#include <cstdlib>
#include <cstring>

#ifdef UNKWZ_HAVE_LAME
#include <lame.h>
#endif

namespace unkwz {
namespace {
constexpr long kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

#ifdef UNKWZ_HAVE_LAME
// Frames handed to the encoder at a time.
constexpr uint32_t kChunkFrames = 4096;
// libmp3lame's own bound for the output of n frames: 1.25 n + 7200 bytes.
constexpr size_t OutputBound(uint32_t frames) { return frames + frames / 4 + 7200; }

struct Lame {
  lame_global_flags *flags = lame_init();
  ~Lame() {
    if (flags != nullptr) lame_close(flags);
  }
};

bool Configure(lame_global_flags *flags, int channels, long rate, int kbps) {
  lame_set_num_channels(flags, channels);
  lame_set_in_samplerate(flags, static_cast<int>(rate));
  lame_set_out_samplerate(flags, static_cast<int>(rate));  // the frames as they are: no resampling
  lame_set_mode(flags, channels == 2 ? JOINT_STEREO : MONO);
  lame_set_VBR(flags, vbr_off);
  lame_set_brate(flags, kbps);
  lame_set_quality(flags, 2);
  lame_set_bWriteVbrTag(flags, 1);  // the header that states delay and padding
  return lame_init_params(flags) >= 0;
}
#endif
}  // namespace

#ifdef UNKWZ_HAVE_LAME
bool MpegEncoderAvailable() { return true; }
#else
bool MpegEncoderAvailable() { return false; }
#endif

long NearestMpegRate(uint32_t frequency) {
  long best = kMpegRates[0];
  for (long rate : kMpegRates) {
    if (std::labs(rate - static_cast<long>(frequency)) < std::labs(best - static_cast<long>(frequency))) best = rate;
  }
  return best;
}

#ifdef UNKWZ_HAVE_LAME
namespace {
// The bitrates of layer III, over both MPEG versions.
constexpr int kBitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// One attempt at exactly `kbps`; empty when libmp3lame refuses it or its
// frames are too small to hold the header (it then leaves the header out).
std::vector<uint8_t> EncodeAt(const int16_t *interleaved, uint32_t frames, int channels, long rate, int kbps) {
  Lame lame;
  if (lame.flags == nullptr || (channels != 1 && channels != 2) || !Configure(lame.flags, channels, rate, kbps)) {
    return {};
  }
  std::vector<uint8_t> out;
  std::vector<unsigned char> chunk_out(OutputBound(kChunkFrames));
  std::vector<short> chunk_in(static_cast<size_t>(kChunkFrames) * channels);
  for (uint32_t at = 0; at < frames; at += kChunkFrames) {
    const uint32_t n = frames - at < kChunkFrames ? frames - at : kChunkFrames;
    std::memcpy(chunk_in.data(), interleaved + static_cast<size_t>(at) * channels,
                static_cast<size_t>(n) * channels * sizeof(short));
    const int bytes = channels == 2
                          ? lame_encode_buffer_interleaved(lame.flags, chunk_in.data(), static_cast<int>(n),
                                                           chunk_out.data(), static_cast<int>(chunk_out.size()))
                          : lame_encode_buffer(lame.flags, chunk_in.data(), chunk_in.data(), static_cast<int>(n),
                                               chunk_out.data(), static_cast<int>(chunk_out.size()));
    if (bytes < 0) return {};
    out.insert(out.end(), chunk_out.begin(), chunk_out.begin() + bytes);
  }
  const int tail = lame_encode_flush(lame.flags, chunk_out.data(), static_cast<int>(chunk_out.size()));
  if (tail < 0) return {};
  out.insert(out.end(), chunk_out.begin(), chunk_out.begin() + tail);
  // The first frame of the stream was left empty for the header, which is
  // complete only now that the frame count and padding are known.
  std::vector<unsigned char> tag(2880);
  const size_t tag_size = lame_get_lametag_frame(lame.flags, tag.data(), tag.size());
  if (tag_size == 0 || tag_size > tag.size() || tag_size > out.size()) return {};
  std::memcpy(out.data(), tag.data(), tag_size);
  return out;
}
}  // namespace

std::vector<uint8_t> EncodeMpeg(const int16_t *interleaved, uint32_t frames, int channels, long rate, int kbps) {
  for (int candidate : kBitrates) {
    if (candidate < kbps) continue;
    std::vector<uint8_t> stream = EncodeAt(interleaved, frames, channels, rate, candidate);
    if (!stream.empty()) return stream;
  }
  return {};
}
#else
std::vector<uint8_t> EncodeMpeg(const int16_t *, uint32_t, int, long, int) { return {}; }
#endif

}  // namespace unkwz
