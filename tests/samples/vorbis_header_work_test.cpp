// SPDX-License-Identifier: Zlib
// What shared Vorbis headers cost a decode: each distinct set of header
// pages is parsed once, whatever length each sample names for it, and a
// file whose samples make the decoder parse headers again and again fails
// once that passes what the file's size allows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/decode.h"
#include "pack/kwz_file.h"
#include "pack/serialise.h"
#include "pack/song_builder.h"
#include "pack/vorbis_encode.h"
#include "samples/codecs.h"
#include "samples/loader.h"
#include "samples/vorbis_fixtures.h"
#include "support/song_ptr.h"
#include "unkwz.h"

namespace unkwz {
using namespace vorbis_fixtures;

namespace {
constexpr int kSerial = 31;

// A's whole stream, then B's audio pages, which follow A's header pages as
// well as B's own (same settings, same serial number).
struct TwoStreams {
  std::vector<uint8_t> a = Encode(Sine(4000, 1), 1, kSerial);
  std::vector<uint8_t> b = Encode(Noise(6000, 1, 5), 1, kSerial);
  uint32_t pages = VorbisHeaderPagesLength(a);
  std::vector<uint8_t> file;
  ByteView b_audio{};

  TwoStreams() {
    file = a;
    file.insert(file.end(), b.begin() + VorbisHeaderPagesLength(b), b.end());
    b_audio = ByteView{file.data() + a.size(), static_cast<uint32_t>(file.size() - a.size())};
  }
  ByteView HeaderOf(uint32_t length) const { return ByteView{file.data(), length}; }
};

std::vector<int16_t> DecodeWith(VorbisHeaderCache *cache, ByteView header, ByteView block, uint32_t n) {
  std::vector<int16_t> out(n, 0);
  EXPECT_TRUE(DecodeVorbisSample(header, block, out.data(), n, cache));
  return out;
}

// Lengths that reach past the header pages (into A's audio, up to the whole
// stream) all read the same pages first: one parse serves them all, and
// each sample decodes as it does alone, with the bytes past the pages read
// before its own.
TEST(VorbisHeaderWork, EveryLengthThatCoversTheHeaderPagesSharesOneParse) {
  const TwoStreams s;
  VorbisHeaderCache *cache = NewVorbisHeaderCache(static_cast<uint32_t>(s.file.size()));
  ASSERT_NE(cache, nullptr);
  const uint32_t extra[] = {0, 1, 2, 27, 28, 100, 255, 256, 1000, static_cast<uint32_t>(s.a.size()) - s.pages};
  for (uint32_t more : extra) {
    SCOPED_TRACE(more);
    const ByteView header = s.HeaderOf(s.pages + more);
    const std::vector<int16_t> alone = DecodeWith(nullptr, header, s.b_audio, 6000);
    EXPECT_EQ(DecodeWith(cache, header, s.b_audio, 6000), alone);
  }
  EXPECT_EQ(VorbisHeaderParses(*cache), 1u);
  FreeVorbisHeaderCache(cache);
}

// A length that ends inside the setup page names other bytes than a longer
// one from the same place: they must not be served by the longer one's
// pages (alone, such headers are incomplete and the sample is silent).
// Each such length is one set that is parsed once alone, then read again
// with every sample's block.
TEST(VorbisHeaderWork, ShorterHeaderFromTheSameSourceIsNotServedByTheLongerOnesPages) {
  const TwoStreams s;
  VorbisHeaderCache *cache = NewVorbisHeaderCache(static_cast<uint32_t>(s.file.size()));
  ASSERT_NE(cache, nullptr);
  const std::vector<int16_t> full = DecodeWith(cache, s.HeaderOf(s.pages), s.b_audio, 6000);
  EXPECT_EQ(full, Prefix(ReferenceDecode(s.b), 6000));
  EXPECT_EQ(VorbisHeaderParses(*cache), 1u);
  for (uint32_t cut : {40u, 1u, 40u}) {
    SCOPED_TRACE(cut);
    const ByteView header = s.HeaderOf(s.pages - cut);
    const std::vector<int16_t> alone = DecodeWith(nullptr, header, s.b_audio, 6000);
    ASSERT_EQ(alone, std::vector<int16_t>(6000, 0));
    EXPECT_EQ(DecodeWith(cache, header, s.b_audio, 6000), alone);
  }
  // 1 + (set and sample: 2) + 2 + (the set of 40 is known: 1).
  EXPECT_EQ(VorbisHeaderParses(*cache), 6u);
  FreeVorbisHeaderCache(cache);
}

// An XM song of `sources` plain Vorbis samples (copies of one stream), then
// `sharers` samples of 7 bytes each that name the header pages of the
// sources in turn. With more sources than the cache keeps, every sharer
// parses its headers again, for a block that holds nothing.
std::vector<uint8_t> SharersFile(uint32_t sources, uint32_t sharers) {
  const std::vector<uint8_t> stream = Encode(Sine(2000, 1), 1, kSerial);
  const uint32_t pages = VorbisHeaderPagesLength(stream);
  SongHeader header{};
  header.num_channels = 1;
  header.num_samples = static_cast<uint16_t>(sources + sharers);
  SongPtr song(MakeSong(header));
  std::vector<uint8_t> area;
  for (uint32_t i = 0; i < sources + sharers; ++i) {
    SampleRecord &sample = song->samples[i];
    sample.length = 2000;
    sample.flags = SMP_FLAG_LOSSY | SMP_FLAG_16BIT;
    if (i < sources) {
      sample.compressed_size = static_cast<int32_t>(stream.size());
      area.insert(area.end(), stream.begin(), stream.end());
      continue;
    }
    const uint8_t nothing[] = {'O', 'g', 'g', 'S', 0, 0, 0};
    sample.flags |= SMP_FLAG_PREDICTION;
    sample.compressed_size = sizeof nothing;
    sample.shared_header_length = static_cast<uint16_t>(pages);
    sample.shared_header_source = static_cast<int16_t>(static_cast<int32_t>(i % sources) - static_cast<int32_t>(i));
    area.insert(area.end(), nothing, nothing + sizeof nothing);
  }
  return BuildKwzFile(5, SerialiseSongData(*song, 5), area);
}

int DecodeResult(std::vector<uint8_t> file) {
  void *data = file.data();
  uint32_t length = static_cast<uint32_t>(file.size());
  const int result = UNKWZ_Decode(&data, &length, 0);
  if (result == UNKWZ_RESULT_OK) UNKWZ_Free(data);
  return result;
}

TEST(VorbisHeaderWork, FileThatMakesEverySampleParseHeadersAgainFailsPastItsBound) {
  // A few dozen sharers are well within the bound; thousands of 7-byte
  // blocks, each costing a parse of some 4 KB of headers and thousands of
  // codebook entries, are not.
  EXPECT_EQ(DecodeResult(SharersFile(9, 40)), UNKWZ_RESULT_OK);
  std::vector<uint8_t> hostile = SharersFile(9, 4000);
  EXPECT_EQ(DecodeResult(hostile), UNKWZ_RESULT_DECODE_FAILED);
  // The programs can say why.
  DecodeContext ctx{};
  EXPECT_NE(DecodeKwz(ctx, hostile.data(), static_cast<uint32_t>(hostile.size()), 0), Status::kOk);
  EXPECT_EQ(ctx.refusal, Refusal::kTooMuchWork);
  OutputRelease(ctx.output);
  // The same sharers, all naming one source: one parse, and the file decodes.
  EXPECT_EQ(DecodeResult(SharersFile(1, 4000)), UNKWZ_RESULT_OK);
}

}  // namespace
}  // namespace unkwz
