// SPDX-License-Identifier: Zlib
// Work and memory that a small hostile file cannot multiply: events that
// cover no row change nothing yet may be repeated millions of times, and the
// output buffer grows geometrically so that a long output is not copied once
// per growth step. (The hostile files themselves, which took minutes before,
// are replayed from fuzz/regressions/decode.)
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "api/decode.h"
#include "core/decode_context.h"
#include "container/track.h"
#include "pack/kwz_file.h"
#include "song_layout.h"
#include "support/decode_helpers.h"
#include "tiny_songs.h"
#include "unkwz.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

Bytes Dropped(Bytes track) {
  track.resize(DropEventsWithoutRows(track.data(), static_cast<uint32_t>(track.size())));
  return track;
}

TEST(DropEventsWithoutRows, KeepsEventsWithRowsAndTheFirstMacro) {
  // 0x01 (47, 0x10) sends a macro (Zxx) and is the first to: it stays.
  // 0x02 (43, 0xF1) (1, 0) sends one too (SFx) but is the second: it goes,
  // like 0x01 (3, 5), which sends none. After the 0 header nothing counts.
  const Bytes track = {0x01, 3, 5, 0x21, 1, 48, 0x01, 47, 0x10, 0x02, 43, 0xF1, 1, 0, 0x30, 0x00, 0x11, 9, 9};
  EXPECT_EQ(Dropped(track), (Bytes{0x21, 1, 48, 0x01, 47, 0x10, 0x30, 0x00}));
}

TEST(DropEventsWithoutRows, SfxNeedsTheHighNibble) {
  // (43, 0xE1) is an S command but no SFx: the event sends no macro.
  EXPECT_EQ(Dropped({0x01, 43, 0xE1, 0x10, 0x00}), (Bytes{0x10, 0x00}));
}

TEST(DropEventsWithoutRows, AnEventCutOffByTheEndStaysAsItIs) {
  // The last event claims two pairs and has one and a half.
  EXPECT_EQ(Dropped({0x01, 3, 5, 0x22, 1, 48, 2}), (Bytes{0x22, 1, 48, 2}));
  EXPECT_EQ(Dropped({0x20, 0x02, 47}), (Bytes{0x20}));  // no complete pair: no macro
  EXPECT_EQ(Dropped({}), Bytes{});
}

// Inserts `count` events without rows (and without macros) in front of every
// event of every track of a file's song data, then packs it again.
Bytes WithEventsWithoutRows(const Bytes &kwz, uint32_t count) {
  KwzParts parts;
  EXPECT_TRUE(SplitKwzFile(kwz.data(), kwz.size(), UINT32_MAX, &parts));
  Bytes &d = parts.song_data;
  const SongLayout layout = WalkSongData(d.data(), d.size(), parts.version);
  Bytes filler;
  for (uint32_t i = 0; i < count; ++i) filler.insert(filler.end(), {0x01, 0x04, 0x22});
  // Back to front, so the offsets found stay valid.
  for (size_t t = layout.track_spans.size(); t-- > 0;) {
    const TrackSpan &span = layout.track_spans[t];
    const size_t start = span.length_offset + 4;
    std::vector<size_t> headers;
    for (size_t pos = start; pos < start + span.present; pos += 1 + 2 * static_cast<size_t>(d[pos] & 0x0F)) {
      headers.push_back(pos);
      if (d[pos] == 0) break;
    }
    for (size_t h = headers.size(); h-- > 0;) d.insert(d.begin() + static_cast<std::ptrdiff_t>(headers[h]), filler.begin(), filler.end());
    const uint32_t length = span.stored_length + static_cast<uint32_t>(headers.size() * filler.size());
    for (int i = 0; i < 4; ++i) d[span.length_offset + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  return BuildKwzFile(parts.version, d, parts.sample_area);
}

TEST(EventsWithoutRows, ChangeNoCellOfAnyFormat) {
  for (const SeedFile &file : TinyFiles()) {
    const DecodeOutcome plain = DecodeWithLibrary(file.kwz);
    const DecodeOutcome padded = DecodeWithLibrary(WithEventsWithoutRows(file.kwz, 50));
    ASSERT_EQ(plain.result, UNKWZ_RESULT_OK) << file.name;
    EXPECT_EQ(padded.result, UNKWZ_RESULT_OK) << file.name;
    EXPECT_TRUE(plain.module == padded.module) << file.name;
  }
}

struct CellWork {
  uint64_t cells;    // pattern cells read
  uint64_t headers;  // event headers the track cursors read for them
  uint64_t channels; // pattern channels (each may also read its terminator)
};

// Reads every cell of every pattern of the song as the decode hands it to
// the writers, the way they read it, and counts the work.
bool CountCellWork(const DecodeContext &, Song &song, void *arg) {
  CellWork &work = *static_cast<CellWork *>(arg);
  auto reader = std::make_unique<PatternReader>();
  for (uint32_t p = 0; p < song.header.num_patterns; ++p) {
    PatternReaderInit(*reader, song, p);
    for (uint32_t r = 0; r < song.pattern_rows[p]; ++r) {
      for (uint32_t c = 0; c < reader->channels; ++c) PatternReaderCell(*reader, r, c);
    }
    work.cells += static_cast<uint64_t>(song.pattern_rows[p]) * reader->channels;
    work.channels += reader->channels;
    for (uint32_t c = 0; c < reader->channels; ++c) work.headers += reader->cursors[c].headers_read;
  }
  return false;  // no module needed
}

CellWork ReadEveryCell(const Bytes &kwz) {
  CellWork work{};
  SongObserver observer;
  observer.samples_loaded = CountCellWork;
  observer.arg = &work;
  DecodeContext ctx{};
  EXPECT_EQ(DecodeKwzObserved(ctx, kwz.data(), static_cast<uint32_t>(kwz.size()), 1u, observer), Status::kOk);
  return work;
}

// Reading a row reads the header of the event that covers it, and moving on
// reads each later header once: at most two headers per cell and a few per
// channel, however many events without rows the stored tracks hold. Counted
// rather than timed: a quadratic walk shows in the count on a small file.
TEST(EventsWithoutRows, ReadingEveryCellReadsAtMostTwoHeadersPerCell) {
  for (const SeedFile &file : TinyFiles()) {
    for (const uint32_t filler : {0u, 200u}) {
      const CellWork work = ReadEveryCell(WithEventsWithoutRows(file.kwz, filler));
      ASSERT_GT(work.cells, 0u) << file.name;
      EXPECT_LE(work.headers, 2 * work.cells + 3 * work.channels) << file.name << " with " << filler;
    }
  }
}

// Special field of the IT header (offset 0x2E): bit 0x0008 says that the
// MIDI configuration follows, which happens when a parametered macro is set
// and some event of some track sends a macro, even one that covers no row.
TEST(EventsWithoutRows, AMacroInOneStillCountsForTheItMacroTest) {
  const Bytes tiny_it = TinyFiles()[0].kwz;
  KwzParts parts;
  ASSERT_TRUE(SplitKwzFile(tiny_it.data(), tiny_it.size(), UINT32_MAX, &parts));
  const SongLayout layout = WalkSongData(parts.song_data.data(), parts.song_data.size(), parts.version);
  parts.song_data[layout.header_offset + song_header::kSfxMacros] = 1;
  const Bytes without = BuildKwzFile(parts.version, parts.song_data, parts.sample_area);
  // A Zxx in an event without rows at the start of track 1, then plenty of
  // plain ones that are dropped.
  const TrackSpan &track = layout.track_spans[1];
  Bytes events = {0x01, 47, 0x10};
  for (int i = 0; i < 20; ++i) events.insert(events.end(), {0x01, 4, 0x22});
  parts.song_data.insert(parts.song_data.begin() + static_cast<std::ptrdiff_t>(track.length_offset + 4), events.begin(),
                         events.end());
  const uint32_t length = track.stored_length + static_cast<uint32_t>(events.size());
  for (int i = 0; i < 4; ++i) parts.song_data[track.length_offset + i] = static_cast<uint8_t>(length >> (8 * i));
  const Bytes with = BuildKwzFile(parts.version, parts.song_data, parts.sample_area);

  const DecodeOutcome a = DecodeWithLibrary(without);
  const DecodeOutcome b = DecodeWithLibrary(with);
  ASSERT_EQ(a.result, UNKWZ_RESULT_OK);
  ASSERT_EQ(b.result, UNKWZ_RESULT_OK);
  ASSERT_GT(a.module.size(), 0x30u);
  EXPECT_EQ(a.module[0x2E] & 0x08, 0);
  EXPECT_EQ(b.module[0x2E] & 0x08, 0x08);
  // The 4896-byte configuration is all that was added.
  EXPECT_EQ(b.module.size(), a.module.size() + 4896);
}

// Bytes moved by the growths of an output built by `write` called `times`
// times: each growth may copy everything written so far.
template <typename Write>
uint64_t BytesCopiedByGrowth(uint32_t times, Write write, uint32_t *length) {
  OutputBuffer out{};
  uint64_t copied = 0;
  uint32_t capacity = 0;
  for (uint32_t i = 0; i < times; ++i) {
    const uint32_t before = out.length;
    write(out, i);
    if (out.capacity != capacity) {
      copied += before;
      capacity = out.capacity;
    }
  }
  EXPECT_FALSE(out.failed);
  *length = out.length;
  EXPECT_EQ(LoadU32LE(out.data + out.length - 4), times - 1);  // the last write is there
  OutputRelease(out);
  return copied;
}

// Growth is geometric: an output of n bytes made of many small writes, or of
// many blocks that each make room for exactly themselves (a song of
// thousands of short samples), is copied a few times in all, not once per
// fixed step, which was quadratic in the output.
TEST(OutputGrowth, ManyWritesCopyTheOutputAFewTimesInAll) {
  uint32_t length = 0;
  const uint64_t small = BytesCopiedByGrowth(
      1u << 22, [](OutputBuffer &out, uint32_t i) { OutputPutU32(out, i); }, &length);
  EXPECT_LE(small, 5ull * length);

  const Bytes block(396, 0x11);
  const uint64_t blocks = BytesCopiedByGrowth(
      40000,
      [&](OutputBuffer &out, uint32_t i) {
        ASSERT_TRUE(OutputEnsure(out, 400));
        OutputAppend(out, block.data(), static_cast<uint32_t>(block.size()));
        OutputPutU32(out, i);
      },
      &length);
  EXPECT_LE(blocks, 5ull * length);
}
}  // namespace

}  // namespace unkwz
