// SPDX-License-Identifier: Zlib
// The Vorbis sample path on streams made by our encoder: values close to the
// input, and exactly those of an independent decode through libvorbisfile.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

#include "pack/vorbis_encode.h"
#include "samples/vorbis_fixtures.h"
#include "samples/vorbis_pcm.h"

namespace unkwz {
using namespace vorbis_fixtures;

namespace {

TEST(VorbisFloatToPcm16, ScalesTruncatesAndClamps) {
  struct Case {
    float in;
    int16_t out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1.0f, 32767},          // 32768 is one past the top
      {-1.0f, -32768},        // exactly the bottom
      {0.5f, 16384},          // exact
      {-0.5f, -16384},
      {-0.00002f, 0},         // -0.655 truncates towards zero
      {1.9f / 32768, 1},      // 1.9 truncates down
      {-1.9f / 32768, -1},    // -1.9 truncates up
      {0.99999f, 32767},      // 32767.67 truncates to the top
      {1.5f, 32767},          // mild overshoot clamps
      {-1.5f, -32768},
      {1e30f, 32767},         // far beyond 32 bits: clamps, keeps its sign
      {-1e30f, -32768},
      {inf, 32767},
      {-inf, -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(VorbisFloatToPcm16(c.in), c.out) << c.in;
}

double Correlation(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

double Rms(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (static_cast<double>(a[i]) - b[i]) * (a[i] - b[i]);
  return a.empty() ? 0 : std::sqrt(sum / a.size());
}

enum class Signal { kSine, kNoise, kSilence };

struct RoundTrip {
  const char *name;
  Signal signal;
  int channels;
  uint32_t frames;
  // Loose bounds for a lossy code at quality 0.4 (about 128 kbit/s): a tone
  // comes back almost untouched, white noise only roughly.
  double min_correlation;
  double max_rms;
};
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

class VorbisRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(VorbisRoundTrip, DecodesCloseToTheInputAndExactlyAsTheReference) {
  const RoundTrip &c = GetParam();
  const std::vector<int16_t> input = c.signal == Signal::kSine    ? Sine(c.frames, c.channels)
                                     : c.signal == Signal::kNoise ? Noise(c.frames, c.channels, 7)
                                                                  : Silence(c.frames, c.channels);
  const std::vector<uint8_t> stream = Encode(input, c.channels);
  const std::vector<int16_t> reference = ReferenceDecode(stream);
  ASSERT_EQ(reference.size(), input.size()) << "the stream ends at its last frame";

  const std::vector<int16_t> decoded = DecodeBlock(stream, static_cast<uint32_t>(input.size()));
  EXPECT_EQ(decoded, reference);
  EXPECT_LE(Rms(decoded, input), c.max_rms);
  if (c.min_correlation > 0) {
    EXPECT_GE(Correlation(decoded, input), c.min_correlation);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VorbisRoundTrip,
    // Noise at a third of full scale has an RMS of about 6300.
    testing::Values(RoundTrip{"SineMono", Signal::kSine, 1, 20000, 0.999, 500},
                    RoundTrip{"SineStereo", Signal::kSine, 2, 20000, 0.999, 500},
                    RoundTrip{"NoiseMono", Signal::kNoise, 1, 12000, 0.6, 6000},
                    // Long enough to be fed to the sync layer in several chunks.
                    RoundTrip{"NoiseStereoLong", Signal::kNoise, 2, 100000, 0.5, 7000},
                    RoundTrip{"SilenceMono", Signal::kSilence, 1, 5000, 0, 2},
                    RoundTrip{"OneFrame", Signal::kSine, 1, 1, 0, 2},
                    RoundTrip{"OddLengthMono", Signal::kSine, 1, 4097, 0.999, 500},
                    RoundTrip{"OddLengthStereo", Signal::kSine, 2, 3001, 0.999, 500}),
    [](const testing::TestParamInfo<RoundTrip> &info) { return std::string(info.param.name); });

TEST(VorbisSample, ShortStreamLeavesTheRestSilent) {
  const std::vector<uint8_t> stream = Encode(Sine(600, 1), 1);
  const std::vector<int16_t> decoded = DecodeBlock(stream, 1000);
  const std::vector<int16_t> reference = ReferenceDecode(stream);
  ASSERT_EQ(reference.size(), 600u);
  EXPECT_EQ(decoded, Prefix(reference, 1000));
  EXPECT_NE(decoded[300], 0);
}

TEST(VorbisSample, LongStreamIsCutAtTheSampleLength) {
  const std::vector<uint8_t> stream = Encode(Sine(5000, 1), 1);
  // The buffer holds exactly 1200 values: a write past it shows in the sanitizer build.
  EXPECT_EQ(DecodeBlock(stream, 1200), Prefix(ReferenceDecode(stream), 1200));
}

TEST(VorbisSample, StereoStreamInStereoSampleFillsInterleavedValues) {
  const uint32_t frames = 2500;
  const std::vector<int16_t> input = Sine(frames, 2);
  const std::vector<uint8_t> stream = Encode(input, 2);
  const std::vector<int16_t> decoded = DecodeBlock(stream, 2 * frames);
  EXPECT_EQ(decoded, ReferenceDecode(stream));
  // Channel 1 plays twice the frequency of channel 0: the values alternate.
  std::vector<int16_t> left, right, left_in, right_in;
  for (uint32_t i = 0; i < frames; ++i) {
    left.push_back(decoded[2 * i]);
    right.push_back(decoded[2 * i + 1]);
    left_in.push_back(input[2 * i]);
    right_in.push_back(input[2 * i + 1]);
  }
  EXPECT_GT(Correlation(left, left_in), 0.99);
  EXPECT_GT(Correlation(right, right_in), 0.99);
}

TEST(VorbisSample, StereoStreamInMonoSampleOfOddLengthWritesWholeFrames) {
  const std::vector<uint8_t> stream = Encode(Sine(2000, 2), 2);
  const uint32_t length = 1001;  // (1001 - 1) / 2 = 500 frames, 1000 values
  const std::vector<int16_t> decoded = DecodeBlock(stream, length);
  EXPECT_EQ(decoded, Prefix(Prefix(ReferenceDecode(stream), 1000), length));
  EXPECT_EQ(decoded[1000], 0);
}

TEST(VorbisSample, StereoStreamInOneValueSampleWritesNothing) {
  const std::vector<uint8_t> stream = Encode(Sine(100, 2), 2);
  EXPECT_EQ(DecodeBlock(stream, 1), std::vector<int16_t>(1, 0));
}

TEST(VorbisSample, HeadersWithoutAudioGiveSilence) {
  const std::vector<uint8_t> stream = Encode(Sine(3000, 1), 1);
  const uint32_t header_length = VorbisHeaderPagesLength(stream);
  ASSERT_GT(header_length, 0u);
  const std::vector<uint8_t> headers_only(stream.begin(), stream.begin() + header_length);
  EXPECT_EQ(DecodeBlock(headers_only, 3000), std::vector<int16_t>(3000, 0));
  // A stream of no frames at all.
  EXPECT_EQ(DecodeBlock(Encode({}, 1), 500), std::vector<int16_t>(500, 0));
}

TEST(VorbisSample, BlockCutShortDecodesThePagesItHolds) {
  const std::vector<uint8_t> stream = Encode(Noise(100000, 1, 3), 1);
  const std::vector<PageSpan> pages = ListPages(stream);
  ASSERT_GE(pages.size(), 5u);
  const PageSpan &cut_page = pages[pages.size() - 2];
  // Cut in the middle of the second-to-last page, which then fails its
  // checksum: the frames are exactly those finished by the packets of the
  // pages before it, which is the granule position of the last whole page.
  const std::vector<uint8_t> cut(stream.begin(), stream.begin() + cut_page.offset + cut_page.size / 2);
  const size_t finished = static_cast<size_t>(pages[pages.size() - 3].granule);
  ASSERT_GT(finished, 0u);
  EXPECT_EQ(DecodeBlock(cut, 100000), Prefix(Prefix(ReferenceDecode(stream), finished), 100000));
}

TEST(VorbisSample, GarbageBetweenPagesIsPassedOver) {
  const std::vector<uint8_t> stream = Encode(Noise(60000, 1, 5), 1);
  const std::vector<PageSpan> pages = ListPages(stream);
  ASSERT_GE(pages.size(), 4u);
  // Loose bytes, then a false capture pattern whose 27-byte header claims no
  // segments (so the whole false page is there) and fails its checksum.
  std::vector<uint8_t> junk = {'O', 'g', 'g', 0, 'x', 'O', 'O'};
  const std::vector<uint8_t> false_page = {'O', 'g', 'g', 'S', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                           9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0};
  junk.insert(junk.end(), false_page.begin(), false_page.end());
  std::vector<uint8_t> damaged(stream.begin(), stream.begin() + pages[3].offset);
  damaged.insert(damaged.end(), junk.begin(), junk.end());
  damaged.insert(damaged.end(), stream.begin() + pages[3].offset, stream.end());
  EXPECT_EQ(DecodeBlock(damaged, 60000), ReferenceDecode(stream));
}

}  // namespace

}  // namespace unkwz
