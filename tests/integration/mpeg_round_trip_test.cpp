// SPDX-License-Identifier: Zlib
// A module whose samples are stored as MPEG audio, unpacked with and
// without UNKWZ_DECODE_MPEG. The rebuilt IT file is read here by its own
// published layout (sample headers and data), not through our parser, and
// its sample values are compared with those the module was packed from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/demo_song.h"
#include "pack/mpeg_encode.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "samples/mpeg_audio.h"
#include "samples/mpeg_signal.h"
#include "support/decode_helpers.h"
#include "support/song_ptr.h"
#include "unkwz.h"

namespace unkwz {
namespace {
using namespace mpeg_signal;

uint32_t U32At(const std::vector<uint8_t> &b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t U16At(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }

struct ItSample {
  uint32_t length, loop_start, loop_end;
  bool looped;
  int channels;
  std::vector<int16_t> values[2];  // 8-bit data as the signed byte (not x 256)
};

// The samples of an IT file: the header's counts at 0x20, the sample
// header offsets after the orders and instrument offsets, and in each
// "IMPS" header the flags (0x12), length, loop (0x30 to 0x3B) and data
// offset (0x48). Data is uncompressed and signed; stereo holds channel 0,
// then channel 1.
std::vector<ItSample> ReadItSamples(const std::vector<uint8_t> &file) {
  std::vector<ItSample> samples;
  if (file.size() < 0xC0 || std::memcmp(file.data(), "IMPM", 4) != 0) return samples;
  const uint16_t orders = U16At(file, 0x20), instruments = U16At(file, 0x22), count = U16At(file, 0x24);
  for (uint32_t s = 0; s < count; ++s) {
    const size_t header = U32At(file, 0xC0 + orders + 4 * instruments + 4 * s);
    EXPECT_EQ(std::memcmp(file.data() + header, "IMPS", 4), 0);
    const uint8_t flags = file.at(header + 0x12);
    EXPECT_EQ(flags & 0x08, 0) << "compressed sample data";
    EXPECT_EQ(file.at(header + 0x2E) & 1, 1) << "unsigned sample data";
    ItSample sample{U32At(file, header + 0x30), U32At(file, header + 0x34), U32At(file, header + 0x38),
                    (flags & 0x10) != 0, (flags & 0x04) ? 2 : 1, {}};
    const bool sixteen = (flags & 0x02) != 0;
    size_t at = U32At(file, header + 0x48);
    for (int c = 0; c < sample.channels; ++c) {
      for (uint32_t k = 0; k < sample.length; ++k, at += sixteen ? 2 : 1) {
        sample.values[c].push_back(sixteen ? static_cast<int16_t>(U16At(file, at)) : static_cast<int8_t>(file.at(at)));
      }
    }
    samples.push_back(sample);
  }
  return samples;
}

struct Shape {
  const char *name;
  int channels;
  bool sixteen_bit;
  uint32_t length, loop_start, period;  // loop_start 0: no loop
  uint32_t frequency;
};

// Mono and stereo, 8- and 16-bit, short (a few MPEG frames) and long, looped
// seamlessly (the loop holds whole periods of the tone) and not.
constexpr Shape kShapes[] = {
    {"mono 16-bit long, looped", 1, true, 40000, 16000, 100, 48000},
    {"stereo 16-bit long, looped", 2, true, 30000, 10000, 125, 44100},
    {"mono 8-bit short", 1, false, 900, 0, 60, 8363},
    {"stereo 8-bit short, looped", 2, false, 2000, 800, 50, 22050},
};

// The demo IT song with these four samples, each stored as MPEG audio.
std::vector<uint8_t> PackMpegSong(SampleCodec codec, int kbps, std::vector<std::vector<int16_t>> *originals) {
  SongPtr song(MakeDemoSong(ModuleFormat::kIt));
  for (uint32_t s = 0; s < 4; ++s) {
    const Shape &shape = kShapes[s];
    const uint32_t loop_start = shape.loop_start != 0 ? shape.loop_start : shape.length / 2;
    const std::vector<int16_t> sound = LoopedTone(shape.length, loop_start, shape.period, shape.channels, !shape.sixteen_bit);
    SampleRecord &sample = song->samples[s];
    SetSampleChannels(sample, Channel(sound, shape.channels, 0), shape.channels == 2 ? Channel(sound, 2, 1) : std::vector<int16_t>{});
    sample.flags = static_cast<uint16_t>((shape.sixteen_bit ? SMP_FLAG_16BIT : 0) | (shape.channels == 2 ? SMP_FLAG_STEREO : 0) |
                                         (shape.loop_start != 0 ? SMP_FLAG_LOOP : 0));
    sample.loop_start = shape.loop_start;
    sample.loop_end = shape.loop_start != 0 ? shape.length : 0;
    sample.frequency = shape.frequency;
    for (int c = 0; c < shape.channels; ++c) originals->push_back(Channel(sound, shape.channels, c));
  }
  PackOptions options = DemoPackOptions(ModuleFormat::kIt);
  options.codecs.assign(4, codec);
  options.mpeg_kbps = kbps;
  return PackSong(*song, options);
}

class MpegModule : public testing::Test {
 protected:
  void SetUp() override {
    if (!MpegEncoderAvailable()) GTEST_SKIP() << "built without libmp3lame";
    ASSERT_NE(Mpg123(), nullptr) << "libmpg123.so.0 cannot be loaded";
  }
};

// As in the sample path's own tests: 20 dB at 128 kbit/s, 50 dB at 320,
// where a decode shifted by one frame falls far below. The 50 dB hold only
// where 320 kbit/s exist (the MPEG-1 rates, 32000 Hz and up; the lower
// rates stop at 160) and where the file keeps 16 bits (8-bit values,
// truncated to their high byte, hold about 37 dB of this signal at best).
struct Rate {
  int kbps;
  double min_snr;
};
double MinSnr(const Rate &rate, const Shape &shape) {
  const bool full = rate.kbps == 320 && NearestMpegRate(shape.frequency) >= 32000 && shape.sixteen_bit;
  return full ? rate.min_snr : 20.0;
}

TEST_F(MpegModule, SamplesComeBackAlignedAndCloseWithLoopsInPlace) {
  for (const Rate rate : {Rate{128, 20.0}, Rate{320, 50.0}}) {
    SCOPED_TRACE(std::to_string(rate.kbps) + " kbit/s");
    std::vector<std::vector<int16_t>> originals;
    const std::vector<uint8_t> kwz = PackMpegSong(SampleCodec::kMpegAudio, rate.kbps, &originals);
    const DecodeOutcome decoded = DecodeWithLibrary(kwz, UNKWZ_DECODE_MPEG);
    ASSERT_EQ(decoded.result, 0);
    const std::vector<ItSample> samples = ReadItSamples(decoded.module);
    ASSERT_EQ(samples.size(), 4u);
    size_t next_original = 0;
    for (uint32_t s = 0; s < 4; ++s) {
      const Shape &shape = kShapes[s];
      const ItSample &it = samples[s];
      SCOPED_TRACE(shape.name);
      ASSERT_EQ(it.channels, shape.channels);
      ASSERT_EQ(it.length, shape.length);
      EXPECT_EQ(it.looped, shape.loop_start != 0);
      if (it.looped) {
        EXPECT_EQ(it.loop_start, shape.loop_start);
        EXPECT_EQ(it.loop_end, shape.length);
      }
      for (int c = 0; c < shape.channels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        std::vector<int16_t> original = originals[next_original++];
        if (!shape.sixteen_bit) {
          for (int16_t &v : original) v = static_cast<int16_t>(v / 256);  // as the 8-bit file holds it
        }
        const std::vector<int16_t> &rebuilt = it.values[c];
        EXPECT_EQ(BestLag(original, rebuilt, static_cast<int>(shape.length < 3600 ? shape.length / 3 : 1200)), 0);
        EXPECT_GE(SnrDb(original, rebuilt), MinSnr(rate, shape));
        if (!it.looped) continue;
        // Played across the loop seam (end of the loop, then its start), the
        // rebuilt sound jumps no more than anywhere inside the loop: the
        // loop is still seamless.
        int max_step = 0;
        for (uint32_t k = it.loop_start + 1; k < it.loop_end; ++k) max_step = std::max(max_step, std::abs(rebuilt[k] - rebuilt[k - 1]));
        const int seam = std::abs(rebuilt[it.loop_start] - rebuilt[it.loop_end - 1]);
        EXPECT_LE(seam, max_step + max_step / 4) << "seam " << seam << ", largest step " << max_step;
      }
    }
  }
}

// Without the flag MPEG samples are silence: a song whose samples are all
// MPEG comes out as with UNKWZ_SKIP_SAMPLES (every sample byte zero), and
// real MPEG audio gives the same file as a block of no sound at all.
TEST_F(MpegModule, WithoutTheFlagTheyStaySilent) {
  std::vector<std::vector<int16_t>> originals;
  const std::vector<uint8_t> audio = PackMpegSong(SampleCodec::kMpegAudio, 128, &originals);
  const std::vector<uint8_t> stand_in = PackMpegSong(SampleCodec::kMpeg, 128, &originals);
  const DecodeOutcome plain = DecodeWithLibrary(audio, 0);
  ASSERT_EQ(plain.result, 0);
  EXPECT_EQ(plain.module, DecodeWithLibrary(audio, UNKWZ_SKIP_SAMPLES).module);
  EXPECT_EQ(plain.module, DecodeWithLibrary(stand_in, 0).module);
  // Skipping wins over decoding.
  EXPECT_EQ(plain.module, DecodeWithLibrary(audio, UNKWZ_SKIP_SAMPLES | UNKWZ_DECODE_MPEG).module);
  // With the flag the same file is as long, and sounds.
  const DecodeOutcome sounding = DecodeWithLibrary(audio, UNKWZ_DECODE_MPEG);
  ASSERT_EQ(sounding.result, 0);
  EXPECT_EQ(sounding.module.size(), plain.module.size());
  EXPECT_NE(sounding.module, plain.module);
}

// Decoding MPEG never changes what a decode returns: cut anywhere, the file
// gives the same result with the flag as without, and on success a module
// of the same length (the caller's variables are checked by the helper).
TEST_F(MpegModule, TheFlagChangesNoResultAndNoLength) {
  std::vector<std::vector<int16_t>> originals;
  const std::vector<uint8_t> kwz = PackMpegSong(SampleCodec::kMpegAudio, 64, &originals);
  for (size_t cut = 0; cut <= kwz.size(); cut += kwz.size() / 37 + 1) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<uint8_t> part(kwz.begin(), kwz.begin() + static_cast<std::ptrdiff_t>(cut));
    const DecodeOutcome plain = DecodeWithLibrary(part, 0);
    const DecodeOutcome decoded = DecodeWithLibrary(part, UNKWZ_DECODE_MPEG);
    EXPECT_EQ(decoded.result, plain.result);
    EXPECT_EQ(decoded.module.size(), plain.module.size());
  }
}

}  // namespace
}  // namespace unkwz
