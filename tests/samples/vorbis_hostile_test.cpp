// SPDX-License-Identifier: Zlib
// Damaged and hostile Vorbis blocks: silence or a partial decode, never a
// read past the block, a crash or a leak (the sanitizer build checks those).
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/heap.h"
#include "pack/vorbis_encode.h"
#include "samples/ogg_reader.h"
#include "samples/vorbis_fixtures.h"

namespace unkwz {
using namespace vorbis_fixtures;

namespace {

constexpr uint32_t kFrames = 6000;

std::vector<uint8_t> GoodStream(int serial = 1) { return Encode(Sine(kFrames, 1), 1, serial); }

size_t BodyOffset(const std::vector<uint8_t> &stream, const PageSpan &page) {
  return page.offset + 27 + stream[page.offset + 26];
}

// Finds a header packet ("\x01vorbis", "\x03vorbis" or "\x05vorbis") and
// spoils one byte of it, keeping the page's checksum right so that the page
// itself is accepted and the header is what gets refused.
std::vector<uint8_t> SpoilHeader(uint8_t packet_type, size_t byte_in_packet, uint8_t value) {
  std::vector<uint8_t> stream = GoodStream();
  const uint8_t magic[7] = {packet_type, 'v', 'o', 'r', 'b', 'i', 's'};
  const auto at = std::search(stream.begin(), stream.end(), magic, magic + 7);
  if (at == stream.end()) throw std::runtime_error("no such header");
  const size_t position = static_cast<size_t>(at - stream.begin());
  stream[position + byte_in_packet] = value;
  for (const PageSpan &page : ListPages(stream)) {
    if (position >= page.offset && position < page.offset + page.size) ResealPage(stream, page.offset);
  }
  return stream;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t> &bytes, size_t from, size_t to) {
  return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to);
}

std::vector<uint8_t> HeadersOf(int serial) {
  const std::vector<uint8_t> s = GoodStream(serial);
  return Slice(s, 0, VorbisHeaderPagesLength(s));
}

std::vector<uint8_t> AudioOf(int serial) {
  const std::vector<uint8_t> s = GoodStream(serial);
  return Slice(s, VorbisHeaderPagesLength(s), s.size());
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct SilentCase {
  const char *name;
  std::function<std::vector<uint8_t>()> block;
};
void PrintTo(const SilentCase &c, std::ostream *os) { *os << c.name; }

class SilentBlock : public testing::TestWithParam<SilentCase> {};

TEST_P(SilentBlock, DecodesToSilence) {
  const std::vector<uint8_t> block = GetParam().block();
  EXPECT_EQ(DecodeBlock(block, kFrames), std::vector<int16_t>(kFrames, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, SilentBlock,
    testing::Values(
        SilentCase{"Empty", [] { return std::vector<uint8_t>{}; }},
        SilentCase{"CapturePatternOnly", [] { return std::vector<uint8_t>{'O', 'g', 'g', 'S'}; }},
        SilentCase{"GarbageAfterCapturePattern",
                   [] {
                     std::vector<uint8_t> block = {'O', 'g', 'g', 'S'};
                     const std::vector<int16_t> noise = Noise(3000, 1, 11);
                     for (int16_t v : noise) block.push_back(static_cast<uint8_t>(v));
                     return block;
                   }},
        SilentCase{"HeadersCutShort",
                   [] {
                     const std::vector<uint8_t> s = GoodStream();
                     return Slice(s, 0, VorbisHeaderPagesLength(s) - 10);
                   }},
        SilentCase{"AudioPagesWithoutHeaders", [] { return AudioOf(1); }},
        SilentCase{"AudioPagesOfAnotherSerial", [] { return Join(HeadersOf(1), AudioOf(2)); }},
        SilentCase{"SecondHeaderPageOfAnotherSerial",
                   [] {
                     const std::vector<uint8_t> first = GoodStream(1), second = GoodStream(2);
                     const std::vector<PageSpan> pages = ListPages(first);
                     // Page 0 (identification) of serial 1, the rest of serial 2.
                     return Join(Slice(first, 0, pages[1].offset), Slice(second, pages[1].offset, second.size()));
                   }},
        SilentCase{"IdentificationRefused", [] { return SpoilHeader(0x01, 1, 'x'); }},
        SilentCase{"NoChannels", [] { return SpoilHeader(0x01, 11, 0); }},  // type, "vorbis", u32 version, channels
        SilentCase{"CommentRefused", [] { return SpoilHeader(0x03, 1, 'x'); }},
        SilentCase{"SetupRefused", [] { return SpoilHeader(0x05, 1, 'x'); }},
        SilentCase{"FirstPageWithoutPacket",
                   [] {
                     // A valid first page that holds no packet: the
                     // identification header must be on the first page.
                     std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, 2 /* first page */};
                     page.resize(27, 0);
                     page[14] = 1;  // serial 1, as the stream that follows
                     ResealPage(page, 0);
                     return Join(page, GoodStream());
                   }}),
    [](const testing::TestParamInfo<SilentCase> &info) { return std::string(info.param.name); });

TEST(VorbisHostile, DamagedAudioPageLeavesAGapAndDecodingGoesOn) {
  const std::vector<uint8_t> stream = Encode(Noise(100000, 1, 13), 1, 1);
  const std::vector<PageSpan> pages = ListPages(stream);
  ASSERT_GE(pages.size(), 6u);
  std::vector<uint8_t> damaged = stream;
  damaged[BodyOffset(stream, pages[3]) + 100] ^= 0x55;  // page 3 now fails its checksum
  const std::vector<int16_t> decoded = DecodeBlock(damaged, 100000);
  const std::vector<int16_t> reference = ReferenceDecode(stream);
  // Everything finished before the damaged page is exact.
  const size_t before = static_cast<size_t>(pages[2].granule);
  ASSERT_GT(before, 0u);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + before, reference.begin()));
  // Past the gap the frames of the later pages follow on directly: those of
  // the damaged page are missing, and at most one long block (2048 frames)
  // more, next to the gap.
  const size_t after = static_cast<size_t>(pages.back().granule - pages[3].granule);
  size_t end = decoded.size();
  while (end > 0 && decoded[end - 1] == 0) --end;
  EXPECT_LE(end, before + after);
  EXPECT_GE(end + 2048, before + after);
}

TEST(VorbisHostile, FloatsOutsideTheNominalRangeClampWithoutFlippingSign) {
  // A full-scale square wave: the decoded floats overshoot past -1..1 at the
  // edges. Every value is then the clamped product, keeping its sign.
  std::vector<int16_t> square(20000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? -32768 : 32767;
  const std::vector<uint8_t> stream = Encode(square, 1);
  const std::vector<int16_t> decoded = DecodeBlock(stream, 20000);
  EXPECT_EQ(decoded, ReferenceDecode(stream));
  EXPECT_NE(std::count(decoded.begin(), decoded.end(), 32767), 0);
  EXPECT_NE(std::count(decoded.begin(), decoded.end(), -32768), 0);
}

// ---- the reader -----------------------------------------------------------

// Every byte is handed over once, in more than one piece for a long input,
// and then nothing more.
TEST(OggSampleReader, FeedsEveryByteOnceInPieces) {
  const std::vector<uint8_t> input(40000, 0x5A);
  OggSampleReader *reader = NewOggSampleReader(ByteView{input.data(), 40000});
  ASSERT_NE(reader, nullptr);
  uint32_t fed = 0;
  int feeds = 0;
  for (uint32_t count; (count = FeedSync(*reader)) != 0; ++feeds) fed += count;
  EXPECT_EQ(fed, 40000u);
  EXPECT_GT(feeds, 1);
  EXPECT_EQ(FeedSync(*reader), 0u);
  EXPECT_FALSE(NextPage(*reader));  // no page in the fed bytes
  FreeOggSampleReader(reader);
}

TEST(OggSampleReader, FindsEveryPageInOrder) {
  const std::vector<uint8_t> stream = Encode(Noise(500000, 2, 17), 2, 3);
  const std::vector<PageSpan> pages = ListPages(stream);
  // The sync layer's own buffer stays small however long the stream: a
  // long sample must not cost a second copy of its whole block.
  constexpr long kSmallSyncBuffer = 65536;
  ASSERT_GT(stream.size(), 2u * kSmallSyncBuffer);
  OggSampleReader *reader = NewOggSampleReader(ByteView{stream.data(), static_cast<uint32_t>(stream.size())});
  ASSERT_NE(reader, nullptr);
  long largest_buffer = 0;
  for (const PageSpan &page : pages) {
    ASSERT_TRUE(NextPage(*reader));
    largest_buffer = std::max(largest_buffer, static_cast<long>(reader->sync.storage));
    EXPECT_EQ(reader->page.header_len + reader->page.body_len, static_cast<long>(page.size));
    EXPECT_EQ(ogg_page_granulepos(&reader->page), page.granule);
    EXPECT_EQ(static_cast<uint32_t>(ogg_page_serialno(&reader->page)), page.serial);
  }
  EXPECT_FALSE(NextPage(*reader));
  EXPECT_LE(largest_buffer, kSmallSyncBuffer);
  FreeOggSampleReader(reader);
}

#ifdef UNKWZ_FAULT_INJECTION
// An allocation failure on this path leaves the sample silent.
TEST(FaultInjectionVorbis, AllocationFailureLeavesTheSampleSilent) {
  const std::vector<uint8_t> stream = GoodStream();
  const uint32_t header_length = VorbisHeaderPagesLength(stream);
  const std::vector<uint8_t> audio = Slice(stream, header_length, stream.size());
  const std::vector<uint8_t> file = Join(stream, audio);
  const std::vector<SampleRecord> samples = {
      VorbisSample(0, static_cast<uint32_t>(stream.size())),
      SharedHeaderSample(static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(audio.size()),
                         static_cast<uint16_t>(header_length), -1)};
  // The shared-header sample allocates the joined input, then the reader.
  for (unsigned long k = 1; k <= 2; ++k) {
    HeapFailFrom(k);
    const std::vector<int16_t> decoded = DecodeSample(file, samples, 1, kFrames);
    HeapFailFrom(0);
    EXPECT_EQ(decoded, std::vector<int16_t>(kFrames, 0)) << k;
  }
  HeapFailFrom(0);
  EXPECT_EQ(DecodeSample(file, samples, 1, kFrames), ReferenceDecode(stream));
  EXPECT_EQ(HeapFailFrom(0), 2u);
}
#endif

}  // namespace

}  // namespace unkwz
