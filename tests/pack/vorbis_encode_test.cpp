// SPDX-License-Identifier: Zlib
// The Ogg Vorbis writer of the packing side and its header-page measure.
#include "pack/vorbis_encode.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>

#include "samples/vorbis_fixtures.h"

namespace unkwz {
using namespace vorbis_fixtures;

namespace {

// Number of whole packets libogg finds in `bytes` (pages of one stream).
int CountPackets(const std::vector<uint8_t> &bytes) {
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  char *room = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(room, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_page page;
  ogg_packet packet;
  int packets = 0;
  bool started = false;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) ogg_stream_init(&stream, ogg_page_serialno(&page));
    started = true;
    ogg_stream_pagein(&stream, &page);
    while (ogg_stream_packetout(&stream, &packet) == 1) ++packets;
  }
  if (started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

TEST(EncodeVorbis, HeadersFillTheirOwnPagesAndAudioFollows) {
  const std::vector<uint8_t> stream = Encode(Sine(30000, 2), 2, 1234);
  const std::vector<PageSpan> pages = ListPages(stream);
  size_t covered = 0;
  for (const PageSpan &page : pages) covered += page.size;
  EXPECT_EQ(covered, stream.size()) << "nothing but whole pages";
  for (const PageSpan &page : pages) EXPECT_EQ(page.serial, 1234u);
  EXPECT_EQ(stream[pages.front().offset + 5] & 0x02, 0x02) << "first page begins the stream";
  EXPECT_EQ(stream[pages.back().offset + 5] & 0x04, 0x04) << "last page ends it";
  EXPECT_EQ(pages.back().granule, 30000) << "the stream ends at its last frame";

  // Header pages carry granule position 0; the first audio page does not.
  const uint32_t header_length = VorbisHeaderPagesLength(stream);
  size_t first_audio = 0;
  while (pages[first_audio].granule == 0) ++first_audio;
  EXPECT_EQ(header_length, pages[first_audio].offset);
  EXPECT_EQ(CountPackets(std::vector<uint8_t>(stream.begin(), stream.begin() + header_length)), 3);
}

TEST(EncodeVorbis, SameSettingsGiveTheSameHeaderPages) {
  const std::vector<uint8_t> a = Encode(Sine(3000, 1), 1, 9);
  const std::vector<uint8_t> b = Encode(Noise(8000, 1, 2), 1, 9);
  const uint32_t length = VorbisHeaderPagesLength(a);
  ASSERT_EQ(VorbisHeaderPagesLength(b), length);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), length));
}

TEST(ResealPage, LeavesAnEncodedPageAsItWas) {
  // Checks the tests' own checksum against libogg's.
  const std::vector<uint8_t> stream = Encode(Sine(3000, 1), 1, 9);
  std::vector<uint8_t> copy = stream;
  for (const PageSpan &page : ListPages(copy)) ResealPage(copy, page.offset);
  EXPECT_EQ(copy, stream);
}

// Hand-made pages: a 27-byte header ("OggS", version, flags, granule,
// serial, sequence, checksum, segment count), the lacing values, the body.
std::vector<uint8_t> Page(const std::vector<uint8_t> &lacing) {
  std::vector<uint8_t> page = {'O', 'g', 'g', 'S'};
  page.resize(26, 0);
  page.push_back(static_cast<uint8_t>(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  size_t body = 0;
  for (uint8_t v : lacing) body += v;
  page.resize(page.size() + body, 0xAB);
  return page;
}

std::vector<uint8_t> Pages(std::initializer_list<std::vector<uint8_t>> pages) {
  std::vector<uint8_t> all;
  for (const auto &p : pages) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(VorbisHeaderPagesLength, CountsPagesUntilTheThirdPacketEnds) {
  // Packet 1 on page 1 (30 bytes); packet 2 spans pages 2 and 3 (255 + 255 +
  // 10); packet 3 ends on page 4 with a fourth packet beside it.
  const std::vector<uint8_t> p1 = Page({30}), p2 = Page({255}), p3 = Page({255, 10});
  const std::vector<uint8_t> p4 = Page({40, 7}), p5 = Page({100});
  const std::vector<uint8_t> stream = Pages({p1, p2, p3, p4, p5});
  // 27 + 1 + 30 = 58; 27 + 1 + 255 = 283; 27 + 2 + 265 = 294; 27 + 2 + 47 = 76.
  EXPECT_EQ(VorbisHeaderPagesLength(stream), 58u + 283u + 294u + 76u);
  // Three packets on one page.
  EXPECT_EQ(VorbisHeaderPagesLength(Page({1, 2, 3})), 27u + 3u + 6u);
}

TEST(VorbisHeaderPagesLength, IsZeroWhenThePagesDoNotHoldThreePackets) {
  const std::vector<uint8_t> two = Pages({Page({30}), Page({20, 255})});
  EXPECT_EQ(VorbisHeaderPagesLength(two), 0u);
  const std::vector<uint8_t> whole = Pages({Page({30}), Page({20, 10})});
  for (size_t cut : {size_t{0}, size_t{26}, size_t{27}, size_t{57}, whole.size() - 1}) {
    EXPECT_EQ(VorbisHeaderPagesLength(std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), 0u) << cut;
  }
  std::vector<uint8_t> not_a_page = whole;
  not_a_page[58] = 'X';  // the second page's capture pattern
  EXPECT_EQ(VorbisHeaderPagesLength(not_a_page), 0u);
  // A segment count that runs past the end.
  std::vector<uint8_t> short_table = Page({30});
  short_table[26] = 200;
  EXPECT_EQ(VorbisHeaderPagesLength(short_table), 0u);
}

}  // namespace

}  // namespace unkwz
