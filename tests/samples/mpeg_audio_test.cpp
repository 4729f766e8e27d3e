// SPDX-License-Identifier: Zlib
// The MPEG sample path on streams made by libmp3lame: frames aligned with
// the input (the encoder delay and padding dropped), close to the input, in
// the sample's channel count; and silence or partial sound, never a fault,
// on streams that are cut, damaged or not MPEG at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pack/mpeg_encode.h"
#include "samples/mpeg_audio.h"
#include "samples/mpeg_signal.h"

namespace unkwz {
namespace {
using namespace mpeg_signal;

// The block in a heap allocation of exactly its size, so that the sanitizer
// build catches any read past it; n values that start at `fill`.
std::vector<int16_t> Decode(const std::vector<uint8_t> &block, uint32_t n, unsigned channels,
                            MpegOutcome *outcome = nullptr, int16_t fill = 0) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size()]);
  if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
  std::vector<int16_t> out(n, fill);
  const MpegOutcome result =
      DecodeMpegAudio(ByteView{exact.get(), static_cast<uint32_t>(block.size())}, out.data(), n, channels);
  if (outcome != nullptr) *outcome = result;
  return out;
}

class MpegAudio : public testing::Test {
 protected:
  void SetUp() override {
    if (!MpegEncoderAvailable()) GTEST_SKIP() << "built without libmp3lame";
    // The test machine installs libmpg123 (scripts/setup.sh): its absence
    // is a failure here, not a reason to skip.
    ASSERT_NE(Mpg123(), nullptr) << "libmpg123.so.0 cannot be loaded";
  }
};

// Bounds on the signal-to-noise ratio, for these tonal test signals. A
// layer III encoder does not minimise the noise: it shapes it to lie under
// the masking threshold, which for tones sits some 20 to 30 dB below them;
// at 128 kbit/s libmp3lame stops there (it measures 26 dB here, at every
// rate and length), so 20 dB leaves room for other versions. At 320 kbit/s
// it has bits to spare and the noise falls far below (65 dB here): 50 dB
// there also catches a decode shifted by a single frame, which costs a tone
// of 80 to 160 frames per period about 24 to 30 dB.
constexpr double kMinSnrAt128 = 20.0;
constexpr double kMinSnrAt320 = 50.0;

struct RoundTrip {
  const char *name;
  int channels;
  uint32_t frames;
  long rate;
  int kbps;
  double min_snr;
};
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

class MpegRoundTrip : public MpegAudio, public testing::WithParamInterface<RoundTrip> {};

// Aligned (best lag 0), exactly as long as the input (the values after it
// untouched), and within the bound, channel by channel.
TEST_P(MpegRoundTrip, DecodesAlignedAndCloseToTheInput) {
  const RoundTrip &c = GetParam();
  const std::vector<int16_t> input = Glide(c.frames, c.channels);
  const std::vector<uint8_t> stream = EncodeMpeg(input.data(), c.frames, c.channels, c.rate, c.kbps);
  ASSERT_FALSE(stream.empty());
  // Room for more frames than were encoded: the decoder must stop at the
  // end of the sound, not run on into the encoder's padding.
  const uint32_t spare = 3000;
  MpegOutcome outcome;
  const std::vector<int16_t> out = Decode(stream, (c.frames + spare) * c.channels, c.channels, &outcome);
  EXPECT_EQ(outcome, MpegOutcome::kDecoded);
  for (uint32_t i = c.frames * c.channels; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "value " << i;
  const std::vector<int16_t> sound(out.begin(), out.begin() + c.frames * c.channels);
  const int max_lag = static_cast<int>(c.frames < 3600 ? c.frames / 3 : 1200);  // past the encoder delay
  for (int ch = 0; ch < c.channels; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const std::vector<int16_t> original = Channel(input, c.channels, ch), decoded = Channel(sound, c.channels, ch);
    EXPECT_EQ(BestLag(original, decoded, max_lag), 0);
    EXPECT_GE(SnrDb(original, decoded), c.min_snr);
    // The last stretch is sound too: a stream cut short would leave zeros
    // there (0 dB). The sound stops abruptly, which the code renders less
    // well than the rest, so the bound is looser.
    EXPECT_GE(SnrDb(std::vector<int16_t>(original.end() - 200, original.end()),
                    std::vector<int16_t>(decoded.end() - 200, decoded.end())), 15.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MpegRoundTrip,
    testing::Values(RoundTrip{"MonoShorterThanOneFrame", 1, 700, 44100, 128, kMinSnrAt128},
                    RoundTrip{"StereoShorterThanOneFrame", 2, 700, 44100, 128, kMinSnrAt128},
                    RoundTrip{"MonoLong", 1, 60000, 44100, 128, kMinSnrAt128},
                    RoundTrip{"StereoLong", 2, 60000, 44100, 128, kMinSnrAt128},
                    RoundTrip{"MonoAt8000Hz", 1, 5000, 8000, 64, kMinSnrAt128},
                    RoundTrip{"StereoAt22050Hz", 2, 5000, 22050, 128, kMinSnrAt128},
                    RoundTrip{"MonoAt320", 1, 20000, 44100, 320, kMinSnrAt320},
                    RoundTrip{"StereoAt320", 2, 20000, 48000, 320, kMinSnrAt320}),
    [](const testing::TestParamInfo<RoundTrip> &info) { return std::string(info.param.name); });

// A sample longer than its stream keeps the rest as it was (the loader's
// zeros); a stream longer than its sample is cut, its first frames intact.
TEST_F(MpegAudio, FillsOnlyWhatTheStreamHasAndStopsAtTheSampleEnd) {
  const std::vector<int16_t> input = Glide(4000, 1);
  const std::vector<uint8_t> stream = EncodeMpeg(input.data(), 4000, 1, 44100, 320);
  const std::vector<int16_t> longer = Decode(stream, 6000, 1, nullptr, 77);
  for (uint32_t i = 4000; i < 6000; ++i) ASSERT_EQ(longer[i], 77) << i;
  const std::vector<int16_t> shorter = Decode(stream, 1500, 1);
  EXPECT_GE(SnrDb(std::vector<int16_t>(input.begin(), input.begin() + 1500), shorter), kMinSnrAt320);
  EXPECT_EQ(std::vector<int16_t>(shorter.begin(), shorter.end()), std::vector<int16_t>(longer.begin(), longer.begin() + 1500));
}

// A stream of the other channel count comes out in the sample's: a mono
// stream on both channels alike, a stereo one mixed to the mean.
TEST_F(MpegAudio, GivesTheSamplesChannelCount) {
  const uint32_t frames = 5000;
  const std::vector<int16_t> mono_input = Glide(frames, 1), stereo_input = Glide(frames, 2);
  const std::vector<uint8_t> mono = EncodeMpeg(mono_input.data(), frames, 1, 44100, 320);
  const std::vector<uint8_t> stereo = EncodeMpeg(stereo_input.data(), frames, 2, 44100, 320);

  const std::vector<int16_t> mono_alone = Decode(mono, frames, 1);
  const std::vector<int16_t> doubled = Decode(mono, 2 * frames, 2);
  EXPECT_EQ(Channel(doubled, 2, 0), mono_alone);
  EXPECT_EQ(Channel(doubled, 2, 1), mono_alone);

  const std::vector<int16_t> both = Decode(stereo, 2 * frames, 2);
  const std::vector<int16_t> mixed = Decode(stereo, frames, 1);
  for (uint32_t i = 0; i < frames; ++i) {
    const double mean = (static_cast<double>(both[2 * i]) + both[2 * i + 1]) / 2;
    ASSERT_NEAR(mixed[i], mean, 1.0) << i;
  }
  // The mix is of the stream's two channels, not one of them.
  std::vector<int16_t> mean_input(frames);
  for (uint32_t i = 0; i < frames; ++i) mean_input[i] = static_cast<int16_t>((stereo_input[2 * i] + stereo_input[2 * i + 1]) / 2);
  EXPECT_GE(SnrDb(mean_input, mixed), kMinSnrAt320 - 10);
}

// The stream's rate is a label: a stream at 8000 Hz gives as many frames as
// one at 48000 Hz, one per stored frame, whatever the sample's frequency.
TEST_F(MpegAudio, TakesEveryFrameWhateverTheStreamRate) {
  const uint32_t frames = 3000;
  const std::vector<int16_t> input = Glide(frames, 1);
  for (long rate : {8000L, 11025L, 16000L, 24000L, 32000L, 48000L}) {
    const std::vector<uint8_t> stream = EncodeMpeg(input.data(), frames, 1, rate, 64);
    const std::vector<int16_t> out = Decode(stream, frames + 2000, 1);
    uint32_t last = 0;
    for (uint32_t i = 0; i < out.size(); ++i) if (out[i] != 0) last = i;
    EXPECT_GE(last, frames - 20) << rate;
    EXPECT_LT(last, frames) << rate;
    EXPECT_EQ(BestLag(input, std::vector<int16_t>(out.begin(), out.begin() + frames), 1000), 0) << rate;
  }
}

TEST(MpegAudioUnavailable, LeavesTheSampleAsItWas) {
  const std::vector<uint8_t> block = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
  std::vector<int16_t> out(100, 5);
  EXPECT_EQ(DecodeMpegAudioWith(nullptr, ByteView{block.data(), static_cast<uint32_t>(block.size())}, out.data(), 100, 1),
            MpegOutcome::kUnavailable);
  EXPECT_EQ(out, std::vector<int16_t>(100, 5));
}

// Damaged and foreign blocks: silence or partial sound, never a fault, and
// never a value past the n asked for (the sanitizer build watches the block).
TEST_F(MpegAudio, DamagedStreamsGiveSilenceOrPartialSound) {
  const uint32_t frames = 20000;
  const std::vector<int16_t> input = Glide(frames, 2);
  const std::vector<uint8_t> stream = EncodeMpeg(input.data(), frames, 2, 44100, 320);

  // Cut in half: the first part sounds, the rest stays silent.
  const std::vector<uint8_t> half(stream.begin(), stream.begin() + stream.size() / 2);
  MpegOutcome outcome;
  const std::vector<int16_t> cut = Decode(half, 2 * frames, 2, &outcome);
  EXPECT_EQ(outcome, MpegOutcome::kDecoded);
  EXPECT_GE(SnrDb(std::vector<int16_t>(input.begin(), input.begin() + frames / 2),
                  std::vector<int16_t>(cut.begin(), cut.begin() + frames / 2)), kMinSnrAt128);
  for (uint32_t i = 2 * (frames / 2 + 1200); i < cut.size(); ++i) ASSERT_EQ(cut[i], 0) << i;

  // Bytes overwritten in the middle: the sound before them is intact.
  std::vector<uint8_t> holed = stream;
  for (size_t i = holed.size() / 2; i < holed.size() / 2 + 700; ++i) holed[i] = static_cast<uint8_t>(i * 37);
  const std::vector<int16_t> damaged = Decode(holed, 2 * frames, 2, &outcome);
  EXPECT_EQ(outcome, MpegOutcome::kDecoded);
  EXPECT_GE(SnrDb(std::vector<int16_t>(input.begin(), input.begin() + frames / 3),
                  std::vector<int16_t>(damaged.begin(), damaged.begin() + frames / 3)), kMinSnrAt128);

  struct Foreign {
    const char *name;
    std::vector<uint8_t> block;
  };
  std::vector<uint8_t> noise(100000);
  uint32_t state = 99;
  for (uint8_t &b : noise) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  std::vector<uint8_t> headers_only;  // frame headers with nothing valid behind them
  for (int i = 0; i < 2000; ++i) headers_only.insert(headers_only.end(), {0xFF, 0xFB, 0x90, 0x64});
  const Foreign foreign[] = {
      {"empty", {}},
      {"a lone frame header", {0xFF, 0xFB, 0x90, 0x64}},
      {"the first 10 bytes", std::vector<uint8_t>(stream.begin(), stream.begin() + 10)},
      {"the header frame alone", std::vector<uint8_t>(stream.begin(), stream.begin() + 1044)},
      {"noise", noise},
      {"headers only", headers_only},
      {"zeros", std::vector<uint8_t>(50000, 0)},
  };
  for (const Foreign &f : foreign) {
    SCOPED_TRACE(f.name);
    for (unsigned channels : {1u, 2u}) {
      const std::vector<int16_t> out = Decode(f.block, 2 * 4096, channels, &outcome);
      if (outcome != MpegOutcome::kDecoded) {
        EXPECT_EQ(out, std::vector<int16_t>(2 * 4096, 0));
      }
    }
  }
  // Nothing at all comes out of these.
  for (size_t k : {0, 1, 2, 3, 6}) {
    Decode(foreign[k].block, 4096, 1, &outcome);
    EXPECT_EQ(outcome, MpegOutcome::kUndecodable) << foreign[k].name;
  }
}

}  // namespace
}  // namespace unkwz
