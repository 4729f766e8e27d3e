// SPDX-License-Identifier: Zlib
#include "support/song_ptr.h"
#include "samples/loader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pack/sample_encode.h"
#include "pack/song_builder.h"
#include "samples/stereo_split.h"

namespace unkwz {
namespace {

SongPtr SongWithSamples(uint16_t count) {
  SongHeader header{};
  header.num_samples = count;
  return SongPtr(MakeSong(header));
}

SampleRecord &SetSample(Song &song, uint32_t index, uint32_t length, uint16_t flags,
                        int32_t compressed_size = 0) {
  SampleRecord &sample = song.samples[index];
  sample.length = length;
  sample.flags = flags;
  sample.compressed_size = compressed_size;
  return sample;
}

struct LoadResult {
  Status status;
  uint32_t consumed;  // how far the cursor moved into the sample data area
  uint64_t allocated;  // bytes the loader charged for its buffers
};

// The file is a few bytes standing for the container and song data, then the
// sample data area, in a heap block of exactly its size so that the sanitizer
// build catches any read past the end.
LoadResult Load(Song &song, const std::vector<uint8_t> &area, bool skip = false) {
  constexpr uint32_t kSongBytes = 3;
  const auto size = static_cast<uint32_t>(kSongBytes + area.size());
  std::unique_ptr<uint8_t[]> file(new uint8_t[size]);
  std::memset(file.get(), 0xEE, kSongBytes);
  if (!area.empty()) std::memcpy(file.get() + kSongBytes, area.data(), area.size());
  DecodeContext ctx{};
  ctx.input = MakeInputView(file.get(), size);
  ctx.input.cursor = kSongBytes;
  ctx.skip_samples = skip;
  ctx.song = &song;
  const Status status = LoadSamples(ctx, song);
  return {status, ctx.input.cursor - kSongBytes, ctx.allocated};
}

// The values as 16 bits, however they are held (an 8-bit byte b as b x 256).
std::vector<int16_t> Channel(const SampleRecord &sample, int channel) {
  if (sample.channel_buffers[channel] == nullptr) return {};
  std::vector<int16_t> values(sample.length);
  for (uint32_t k = 0; k < sample.length; ++k) values[k] = ChannelValue(sample, static_cast<uint32_t>(channel), k);
  return values;
}

using Values = std::vector<int16_t>;

TEST(LoadSamples, Raw8BitValuesAreTheByteInTheHighHalf) {
  SongPtr song = SongWithSamples(1);
  SetSample(*song, 0, 4, 0);
  const LoadResult result = Load(*song, {0x80, 0x7F, 0xFF, 0x01});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{-32768, 32512, -256, 256}));
  EXPECT_EQ(song->samples[0].channel_buffers[1], nullptr);
  EXPECT_EQ(result.consumed, 4u);
}

TEST(LoadSamples, Raw16BitValuesAreLittleEndian) {
  SongPtr song = SongWithSamples(1);
  SetSample(*song, 0, 3, SMP_FLAG_16BIT);
  const LoadResult result = Load(*song, {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{-32768, 32767, 0x1234}));
  EXPECT_EQ(result.consumed, 6u);
}

TEST(LoadSamples, RawDataCutShortEndsInZeros) {
  SongPtr song = SongWithSamples(1);
  SetSample(*song, 0, 5, 0);
  EXPECT_EQ(Load(*song, {1, 2, 3}).consumed, 3u);
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{256, 512, 768, 0, 0}));

  SongPtr wide = SongWithSamples(1);
  SetSample(*wide, 0, 3, SMP_FLAG_16BIT);
  EXPECT_EQ(Load(*wide, {1, 0, 2, 0}).consumed, 4u);
  EXPECT_EQ(Channel(wide->samples[0], 0), (Values{1, 2, 0}));
}

TEST(LoadSamples, RawStereoChannelsFollowOneAnother) {
  SongPtr song = SongWithSamples(2);
  SetSample(*song, 0, 2, SMP_FLAG_STEREO);
  SetSample(*song, 1, 1, SMP_FLAG_16BIT | SMP_FLAG_STEREO);
  const LoadResult result = Load(*song, {1, 2, 3, 4, 0x10, 0x00, 0x20, 0x00});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{256, 512}));
  EXPECT_EQ(Channel(song->samples[0], 1), (Values{768, 1024}));
  EXPECT_EQ(Channel(song->samples[1], 0), (Values{0x10}));
  EXPECT_EQ(Channel(song->samples[1], 1), (Values{0x20}));
  EXPECT_EQ(result.consumed, 8u);
}

TEST(LoadSamples, RawStereoEndingAfterChannel0HasOnlyChannel0AndUnclampedLoops) {
  SongPtr song = SongWithSamples(1);
  SampleRecord &sample = SetSample(*song, 0, 2, SMP_FLAG_STEREO | SMP_FLAG_LOOP);
  sample.loop_end = 500;
  ASSERT_EQ(Load(*song, {1, 2}).status, Status::kOk);
  EXPECT_EQ(Channel(sample, 0), (Values{256, 512}));
  EXPECT_EQ(sample.channel_buffers[1], nullptr);
  EXPECT_EQ(sample.loop_end, 500u);
  EXPECT_EQ(sample.flags & SMP_FLAG_LOOP, SMP_FLAG_LOOP);

  // One byte more and channel 1 exists (cut short), and the loop is clamped.
  SongPtr longer = SongWithSamples(1);
  SampleRecord &other = SetSample(*longer, 0, 2, SMP_FLAG_STEREO | SMP_FLAG_LOOP);
  other.loop_end = 500;
  ASSERT_EQ(Load(*longer, {1, 2, 3}).status, Status::kOk);
  EXPECT_EQ(Channel(other, 1), (Values{768, 0}));
  EXPECT_EQ(other.loop_end, 2u);
}

TEST(LoadSamples, LengthZeroSampleReadsNothingAndKeepsItsLoop) {
  SongPtr song = SongWithSamples(2);
  SampleRecord &empty = SetSample(*song, 0, 0, SMP_FLAG_DELTA | SMP_FLAG_LOOP, 100);
  empty.loop_start = 5;
  empty.loop_end = 3;
  SetSample(*song, 1, 1, 0);
  const LoadResult result = Load(*song, {7, 8});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(empty.channel_buffers[0], nullptr);
  EXPECT_EQ(empty.channel_buffers[1], nullptr);
  EXPECT_EQ(empty.loop_start, 5u);
  EXPECT_EQ(empty.loop_end, 3u);
  EXPECT_EQ(empty.flags & SMP_FLAG_LOOP, SMP_FLAG_LOOP);
  EXPECT_EQ(Channel(song->samples[1], 0), (Values{7 * 256}));
  EXPECT_EQ(result.consumed, 1u);
}

TEST(LoadSamples, SharedSamplesCopyTheirSourceAtTheirOwnLength) {
  SongPtr song = SongWithSamples(8);
  SetSample(*song, 0, 4, 0);                 // mono: 1 2 3 4
  SetSample(*song, 1, 2, SMP_FLAG_STEREO);   // 5 6 | 7 8
  SampleRecord &shorter = SetSample(*song, 2, 3, SMP_FLAG_LOOP, -2);
  shorter.loop_start = 1;
  shorter.loop_end = 10;
  SetSample(*song, 3, 2, SMP_FLAG_STEREO, -2);
  SetSample(*song, 4, 6, 0, -4);             // longer than its source
  SetSample(*song, 5, 2, 0, -6);             // before the first sample
  SetSample(*song, 6, 2, 0, INT32_MIN);      // far outside, must not wrap
  SetSample(*song, 7, 2, 0, -1);             // the source has no buffers
  const LoadResult result = Load(*song, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(result.consumed, 8u);  // shared samples store nothing
  const SampleRecord *s = song->samples;
  EXPECT_EQ(Channel(s[2], 0), (Values{256, 512, 768}));
  EXPECT_EQ(s[2].channel_buffers[1], nullptr);
  EXPECT_EQ(s[2].loop_end, 3u);
  EXPECT_EQ(s[2].flags & SMP_FLAG_LOOP, SMP_FLAG_LOOP);
  EXPECT_NE(s[2].channel_buffers[0], s[0].channel_buffers[0]);  // a copy of its own
  EXPECT_EQ(Channel(s[3], 0), (Values{5 * 256, 6 * 256}));
  EXPECT_EQ(Channel(s[3], 1), (Values{7 * 256, 8 * 256}));
  EXPECT_EQ(Channel(s[4], 0), (Values{256, 512, 768, 1024, 0, 0}));
  for (int k = 5; k < 8; ++k) {
    EXPECT_EQ(s[k].channel_buffers[0], nullptr) << k;
    EXPECT_EQ(s[k].channel_buffers[1], nullptr) << k;
  }
}

// 8-bit data is held one byte a value: lossless data decoded so and charged
// so, 16-bit data two bytes a value. The values themselves are the same
// either way.
TEST(LoadSamples, EightBitDataIsHeldOneByteAValue) {
  const std::vector<uint8_t> delta8 = EncodeDelta8(Values{256, -512, 768, 1024}.data(), 4);
  const std::vector<uint8_t> predict8 = EncodePredict8(Values{256, -512, 768}.data(), 3);
  struct Case {
    const char *what;
    uint32_t length;
    uint16_t flags;
    std::vector<uint8_t> area;
    bool byte_values;
    uint64_t allocated;  // the buffers, and one byte a sample to narrow lossy data
    Values channel0;
    Values channel1;
  };
  const Case cases[] = {
      {"raw 8-bit mono", 3, 0, {1, 0xFE, 3}, true, 3, {256, -512, 768}, {}},
      {"raw 8-bit stereo", 2, SMP_FLAG_STEREO, {1, 2, 3, 4}, true, 4, {256, 512}, {768, 1024}},
      // Two buffers of two values each, the first shrunk from four.
      {"delta 8-bit stereo", 2, SMP_FLAG_STEREO | SMP_FLAG_DELTA, delta8, true, 4 + 2, {256, -512}, {768, 1024}},
      {"prediction 8-bit", 3, SMP_FLAG_PREDICTION, predict8, true, 3, {256, -512, 768}, {}},
      {"other codec 8-bit", 2, SMP_FLAG_OTHER_CODEC, {9, 9}, true, 2, {0, 0}, {}},
      {"raw 16-bit", 2, SMP_FLAG_16BIT, {0x01, 0x02, 0x03, 0x04}, false, 4, {0x0201, 0x0403}, {}},
      // Decoded as 16-bit values, then kept as their high bytes.
      {"lossy 8-bit", 2, SMP_FLAG_LOSSY, {0xFF, 0xFB, 0x90, 0x00}, true, 4 + 1, {0, 0}, {}},
      {"lossy 16-bit", 2, SMP_FLAG_LOSSY | SMP_FLAG_16BIT, {0xFF, 0xFB, 0x90, 0x00}, false, 4, {0, 0}, {}},
  };
  for (const Case &c : cases) {
    SongPtr song = SongWithSamples(1);
    const bool compressed = (c.flags & SMP_FLAGS_COMPRESSED) != 0;
    SampleRecord &sample =
        SetSample(*song, 0, c.length, c.flags, compressed ? static_cast<int32_t>(c.area.size()) : 0);
    const LoadResult result = Load(*song, c.area);
    ASSERT_EQ(result.status, Status::kOk) << c.what;
    EXPECT_EQ(sample.byte_values, c.byte_values) << c.what;
    EXPECT_EQ(result.allocated, c.allocated) << c.what;
    EXPECT_EQ(Channel(sample, 0), c.channel0) << c.what;
    EXPECT_EQ(Channel(sample, 1), c.channel1) << c.what;
  }
}

// A shared sample holds its copy as its source does, whatever its own width.
// Lossy 8-bit data is kept as bytes unless a 16-bit sample plays it, directly
// or through a copy of a copy: it writes the low bytes too.
TEST(LoadSamples, SharedCopiesHoldValuesAsTheirSourceNeedsThem) {
  SongPtr song = SongWithSamples(7);
  SetSample(*song, 0, 2, 0);                      // raw 8-bit: 1 2
  SetSample(*song, 1, 2, SMP_FLAG_16BIT, -1);     // 16-bit, plays sample 0
  SetSample(*song, 2, 1, SMP_FLAG_LOSSY, 4);      // lossy 8-bit (silence)
  SetSample(*song, 3, 1, 0, -1);                  // 8-bit, plays sample 2
  SetSample(*song, 4, 1, SMP_FLAG_LOSSY, 4);      // lossy 8-bit
  SetSample(*song, 5, 1, 0, -1);                  // 8-bit, plays sample 4
  SetSample(*song, 6, 1, SMP_FLAG_16BIT, -1);     // 16-bit, plays sample 5
  const std::vector<uint8_t> mpeg = {0xFF, 0xFB, 0x90, 0x00};
  std::vector<uint8_t> area = {1, 2};
  area.insert(area.end(), mpeg.begin(), mpeg.end());
  area.insert(area.end(), mpeg.begin(), mpeg.end());
  const LoadResult result = Load(*song, area);
  ASSERT_EQ(result.status, Status::kOk);
  const SampleRecord *s = song->samples;
  EXPECT_TRUE(s[1].byte_values);
  EXPECT_EQ(Channel(s[1], 0), (Values{256, 512}));
  EXPECT_TRUE(s[2].byte_values);
  EXPECT_TRUE(s[3].byte_values);
  for (int k = 4; k < 7; ++k) EXPECT_FALSE(s[k].byte_values) << k;
  EXPECT_EQ(result.allocated, 2u + 2u + 2u + 2u + 2u + 2u + 2u + 7u);
}

TEST(LoadSamples, LoopPointsAreClampedToTheLength) {
  struct Case {
    uint32_t start, end;
    uint32_t clamped_end;
    bool stays_on;
  };
  const Case cases[] = {
      {10, 500, 100, true},   // pulled back to the length
      {10, 10, 10, false},    // empty
      {20, 10, 10, false},    // reversed
      {100, 500, 100, false}, // empty once pulled back
      {0, 100, 100, true},
  };
  for (const Case &c : cases) {
    SongPtr song = SongWithSamples(1);
    SampleRecord &sample = SetSample(*song, 0, 100,
                                     SMP_FLAG_LOOP | SMP_FLAG_PINGPONG | SMP_FLAG_SUSTAIN |
                                         SMP_FLAG_SUSTAIN_PINGPONG);
    sample.loop_start = sample.sustain_start = c.start;
    sample.loop_end = sample.sustain_end = c.end;
    ASSERT_EQ(Load(*song, std::vector<uint8_t>(100)).status, Status::kOk);
    const uint16_t loop_bits = c.stays_on ? SMP_FLAG_LOOP | SMP_FLAG_PINGPONG : 0;
    const uint16_t sustain_bits = c.stays_on ? SMP_FLAG_SUSTAIN | SMP_FLAG_SUSTAIN_PINGPONG : 0;
    EXPECT_EQ(sample.loop_start, c.start);
    EXPECT_EQ(sample.loop_end, c.clamped_end) << c.start << ".." << c.end;
    EXPECT_EQ(sample.sustain_end, c.clamped_end) << c.start << ".." << c.end;
    EXPECT_EQ(sample.flags, loop_bits | sustain_bits) << c.start << ".." << c.end;
  }
}

TEST(LoadSamples, SkipModeReadsNothingAndMakesPlaceholders) {
  SongPtr song = SongWithSamples(5);
  SetSample(*song, 0, 4, 0);
  SetSample(*song, 1, 2, SMP_FLAG_16BIT | SMP_FLAG_STEREO);
  SetSample(*song, 2, 3, SMP_FLAG_16BIT | SMP_FLAG_STEREO | SMP_FLAG_DELTA, 5);
  SetSample(*song, 3, 2, SMP_FLAG_STEREO | SMP_FLAG_LOOP, -2).loop_end = 9;
  SetSample(*song, 4, 7, SMP_FLAG_LOSSY, 2);
  const LoadResult result = Load(*song, std::vector<uint8_t>(40, 0x11), /*skip=*/true);
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(result.consumed, 0u);
  const SampleRecord *s = song->samples;
  EXPECT_NE(s[0].channel_buffers[0], nullptr);
  EXPECT_EQ(s[0].channel_buffers[1], nullptr);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NE(s[k].channel_buffers[0], nullptr) << k;
    EXPECT_NE(s[k].channel_buffers[1], nullptr) << k;
  }
  EXPECT_NE(s[4].channel_buffers[0], nullptr);
  EXPECT_EQ(s[3].loop_end, 2u);  // loops are clamped as in a full load
}

TEST(LoadSamples, SkipModeAtTheEndOfTheInputGivesRawStereoOneChannel) {
  SongPtr song = SongWithSamples(1);
  SetSample(*song, 0, 3, SMP_FLAG_STEREO);
  ASSERT_EQ(Load(*song, {}, /*skip=*/true).status, Status::kOk);
  EXPECT_NE(song->samples[0].channel_buffers[0], nullptr);
  EXPECT_EQ(song->samples[0].channel_buffers[1], nullptr);
}

// 0x00 0x40 0x00 decodes with the 16-bit delta code to 0 then -1 (see the
// codec tests): one stream for both channels, cut in halves.
TEST(LoadSamples, CompressedStereoDeltaIsCutInHalves) {
  SongPtr song = SongWithSamples(2);
  SetSample(*song, 0, 1, SMP_FLAG_16BIT | SMP_FLAG_STEREO | SMP_FLAG_DELTA, 3);
  SetSample(*song, 1, 1, 0);
  const LoadResult result = Load(*song, {0x00, 0x40, 0x00, 0x05});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{0}));
  EXPECT_EQ(Channel(song->samples[0], 1), (Values{-1}));
  EXPECT_EQ(Channel(song->samples[1], 0), (Values{5 * 256}));
  EXPECT_EQ(result.consumed, 4u);
}

// The code carries on across the channel boundary: the encoder writes one
// stream of channel 0 then channel 1, and the loader must split it back.
TEST(LoadSamples, CompressedStereoRoundTripsThroughTheEncoders) {
  struct Codec {
    uint16_t flags;
    std::vector<uint8_t> (*encode)(const int16_t *, uint32_t);
  };
  const Codec codecs[] = {{SMP_FLAG_DELTA, EncodeDelta8},
                          {SMP_FLAG_DELTA | SMP_FLAG_16BIT, EncodeDelta16},
                          {SMP_FLAG_PREDICTION, EncodePredict8},
                          {SMP_FLAG_PREDICTION | SMP_FLAG_16BIT, EncodePredict16}};
  constexpr uint32_t kLength = 301;
  std::mt19937 random(5);
  Values both(2 * kLength);
  for (uint32_t k = 0; k < kLength; ++k) {
    both[k] = static_cast<int16_t>(20000 * std::sin(k * 0.05));
    both[kLength + k] = static_cast<int16_t>(random());
  }
  for (const Codec &codec : codecs) {
    const bool sixteen = codec.flags & SMP_FLAG_16BIT;
    Values expected = both;
    if (!sixteen) {
      for (int16_t &value : expected) value = static_cast<int16_t>(value & 0xFF00);
    }
    std::vector<uint8_t> area = codec.encode(both.data(), 2 * kLength);
    const auto stored = static_cast<int32_t>(area.size());
    area.push_back(0x05);
    SongPtr song = SongWithSamples(2);
    SetSample(*song, 0, kLength, codec.flags | SMP_FLAG_STEREO, stored);
    SetSample(*song, 1, 1, 0);
    ASSERT_EQ(Load(*song, area).status, Status::kOk);
    EXPECT_EQ(Channel(song->samples[0], 0), Values(expected.begin(), expected.begin() + kLength));
    EXPECT_EQ(Channel(song->samples[0], 1), Values(expected.begin() + kLength, expected.end()));
    EXPECT_EQ(Channel(song->samples[1], 0), (Values{5 * 256}));
  }
}

// The codes are read from the block start to the end of the input; the
// stored size only moves the cursor. Cut at one byte, the same stream would
// give -1 first.
TEST(LoadSamples, CodecsReadPastTheStoredSize) {
  SongPtr song = SongWithSamples(1);
  SetSample(*song, 0, 2, SMP_FLAG_16BIT | SMP_FLAG_DELTA, 1);
  const LoadResult result = Load(*song, {0x00, 0x40, 0x00});
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{0, -1}));
  EXPECT_EQ(result.consumed, 1u);
}

TEST(LoadSamples, CompressedBlockMovesTheCursorByItsStoredSize) {
  SongPtr song = SongWithSamples(3);
  SetSample(*song, 0, 1, SMP_FLAG_DELTA, 4);  // uses 6 bits of 4 bytes
  SetSample(*song, 1, 1, 0);
  SetSample(*song, 2, 3, SMP_FLAG_DELTA, 1000);  // clamped at the end of the input
  const LoadResult result = Load(*song, {0x0C, 0xAA, 0xBB, 0xCC, 0x05, 0x0C});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{256}));
  EXPECT_EQ(Channel(song->samples[1], 0), (Values{5 * 256}));
  EXPECT_EQ(Channel(song->samples[2], 0), (Values{256, 0, -256}));  // see the codec tests
  EXPECT_EQ(result.consumed, 6u);
}

TEST(LoadSamples, LossyBlockWithoutOggCaptureIsSilence) {
  SongPtr song = SongWithSamples(2);
  SampleRecord &lossy =
      SetSample(*song, 0, 3, SMP_FLAG_LOSSY | SMP_FLAG_16BIT | SMP_FLAG_STEREO, 6);
  lossy.shared_header_length = 1234;  // means nothing for MPEG data
  SetSample(*song, 1, 1, 0);
  const LoadResult result = Load(*song, {0xFF, 0xFB, 0x90, 0x00, 0xAA, 0xBB, 0x05});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(Channel(lossy, 0), (Values{0, 0, 0}));
  EXPECT_EQ(Channel(lossy, 1), (Values{0, 0, 0}));
  EXPECT_EQ(Channel(song->samples[1], 0), (Values{5 * 256}));
  EXPECT_EQ(result.consumed, 7u);

  // Fewer than four bytes left: not an Ogg stream either.
  SongPtr cut = SongWithSamples(1);
  SetSample(*cut, 0, 4, SMP_FLAG_LOSSY, 10);
  const LoadResult cut_result = Load(*cut, {'O', 'g'});
  EXPECT_EQ(Channel(cut->samples[0], 0), (Values{0, 0, 0, 0}));
  EXPECT_EQ(cut_result.consumed, 2u);
}

TEST(LoadSamples, OtherCodecIsSilence) {
  SongPtr song = SongWithSamples(2);
  SetSample(*song, 0, 3, SMP_FLAG_OTHER_CODEC | SMP_FLAG_STEREO, 2);
  SetSample(*song, 1, 1, 0);
  const LoadResult result = Load(*song, {0x11, 0x22, 0x05});
  ASSERT_EQ(result.status, Status::kOk);
  EXPECT_EQ(Channel(song->samples[0], 0), (Values{0, 0, 0}));
  EXPECT_EQ(Channel(song->samples[0], 1), (Values{0, 0, 0}));
  EXPECT_EQ(Channel(song->samples[1], 0), (Values{5 * 256}));
}

// A buffer of 2^31 bytes or more is refused whether the samples are decoded
// or skipped, so a tiny file cannot make the skip mode emit gigabytes that
// the full decode would refuse.
TEST(LoadSamples, BuffersOf2To31BytesFailInBothModes) {
  struct Case {
    const char *what;
    uint32_t length;
    uint16_t flags;
    int32_t compressed_size;
  };
  const Case too_big[] = {
      {"raw mono, 2 x 2^30", 0x40000000u, 0, 0},
      {"raw 16-bit stereo, 2 x 2^30 each", 0x40000000u, SMP_FLAG_16BIT | SMP_FLAG_STEREO, 0},
      {"compressed stereo, 4 x 2^29", 0x20000000u, SMP_FLAG_STEREO | SMP_FLAG_DELTA, 4},
      {"compressed stereo, 2 x length past 2^32", 0x80000001u, SMP_FLAG_STEREO | SMP_FLAG_LOSSY, 4},
      {"shared copy, 2 x 2^30", 0x40000000u, 0, -1},
  };
  for (bool skip : {false, true}) {
    for (const Case &c : too_big) {
      SongPtr song = SongWithSamples(2);
      SetSample(*song, 0, 1, 0);  // a source for the shared case
      SetSample(*song, 1, c.length, c.flags, c.compressed_size);
      EXPECT_EQ(Load(*song, {1, 2, 3, 4, 5}, skip).status, Status::kNoMemory)
          << c.what << (skip ? " (skipped)" : "");
    }
  }
  // Just below the limit the skip mode accepts them (a full load would need
  // gigabytes of memory, so only the skip mode is tried here).
  const Case just_fits[] = {
      {"raw mono", 0x3FFFFFFFu, 0, 0},
      {"compressed stereo", 0x1FFFFFFFu, SMP_FLAG_STEREO | SMP_FLAG_PREDICTION, 4},
      {"shared copy", 0x3FFFFFFFu, 0, -1},
  };
  for (const Case &c : just_fits) {
    SongPtr song = SongWithSamples(2);
    SetSample(*song, 0, 1, 0);
    SetSample(*song, 1, c.length, c.flags, c.compressed_size);
    EXPECT_EQ(Load(*song, {1, 2, 3, 4, 5}, /*skip=*/true).status, Status::kOk) << c.what;
    EXPECT_NE(song->samples[1].channel_buffers[0], nullptr) << c.what;
  }
}

}  // namespace

namespace {

TEST(DeinterleaveStereo, SplitsFramesInPlace) {
  constexpr uint32_t kLength = 5;
  std::vector<int16_t> both(2 * kLength);
  for (uint32_t k = 0; k < kLength; ++k) {
    both[2 * k] = static_cast<int16_t>(k);
    both[2 * k + 1] = static_cast<int16_t>(100 + k);
  }
  std::vector<int16_t> right(kLength);
  DeinterleaveStereo(both.data(), right.data(), kLength);
  EXPECT_EQ(std::vector<int16_t>(both.begin(), both.begin() + kLength),
            (std::vector<int16_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(right, (std::vector<int16_t>{100, 101, 102, 103, 104}));
}

}  // namespace

}  // namespace unkwz
