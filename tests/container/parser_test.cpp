// SPDX-License-Identifier: Zlib
#include "container/parser.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "api/decode.h"
#include "core/heap.h"
#include "container/song_data_bytes.h"
#include "pack/serialise.h"
#include "pack/song_builder.h"
#include "support/literal_pack.h"
#include "support/random_song.h"
#include "support/song_compare.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
// The cursor a driver leaves on the file before parsing; the parser must
// put it back on failure.
constexpr uint32_t kEntryCursor = 0;

struct ParseResult {
  Status status;
  SongPtr song;  // none unless the parse succeeded
  bool song_out_untouched;
  DecodeContext ctx;
};

// Parses with samples skipped, so that no sample decoding takes part.
ParseResult Parse(const std::vector<uint8_t> &file) {
  DecodeContext ctx{};
  ctx.input = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
  ctx.input.cursor = kEntryCursor;
  ctx.skip_samples = true;
  Song sentinel{};
  Song *song = &sentinel;
  const Status status = ParseSong(ctx, &song);
  ParseResult result{status, nullptr, song == &sentinel, ctx};
  if (status == Status::kOk) result.song.reset(song);
  return result;
}

void ExpectViewOnFile(const DecodeContext &ctx, const std::vector<uint8_t> &file, uint32_t cursor) {
  EXPECT_EQ(ctx.input.data, file.data());
  EXPECT_EQ(ctx.input.length, file.size());
  EXPECT_EQ(ctx.input.cursor, cursor);
}

uint32_t HeaderSize(uint8_t version) { return version < 5 ? 8 : 12; }

// ---- whole files -------------------------------------------------------------

TEST(ParseSong, ReadsBackRandomSongsFromLiteralPackedFiles) {
  for (uint8_t version : {4, 5}) {
    std::mt19937 rng(77 + version);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << "version " << +version << ", round " << round);
      RandomSongOptions options;
      options.version = version;
      options.loader_stable = true;
      SongPtr original(MakeRandomSong(rng, options));
      const std::vector<uint8_t> song_data = SerialiseSongData(*original, version);
      const std::vector<uint8_t> file = LiteralKwzFile(version, song_data, {9, 9, 9});
      ParseResult parsed = Parse(file);
      ASSERT_EQ(parsed.status, Status::kOk);
      EXPECT_TRUE(SongsEqual(*original, *parsed.song));
      const uint32_t sample_area = HeaderSize(version) + LiteralPackedSize(static_cast<uint32_t>(song_data.size()));
      ASSERT_EQ(sample_area + 3, file.size());
      // Skipped samples read nothing: the cursor stays at the sample area.
      ExpectViewOnFile(parsed.ctx, file, sample_area);
    }
  }
}

TEST(ParseSong, SampleOffsetsCountFromTheEndOfThePackedSongData) {
  for (uint8_t version : {0, 4, 5}) {
    SCOPED_TRACE(testing::Message() << "version " << +version);
    SongHeader header{};
    header.num_samples = 2;
    SongPtr song(MakeSong(header));
    song->samples[0].length = 3;  // raw 8-bit: 3 bytes
    song->samples[1].length = 5;
    const std::vector<uint8_t> song_data = SerialiseSongData(*song, version);
    const std::vector<uint8_t> file = LiteralKwzFile(version, song_data, {1, 2, 3, 4, 5, 6, 7, 8});
    ParseResult parsed = Parse(file);
    ASSERT_EQ(parsed.status, Status::kOk);
    // The unpacker takes exactly the packed bytes; the rest is sample data.
    const uint32_t area = HeaderSize(version) + LiteralPackedSize(static_cast<uint32_t>(song_data.size()));
    EXPECT_EQ(area + 8, file.size());
    EXPECT_EQ(parsed.song->samples[0].data_offset, area);
    EXPECT_EQ(parsed.song->samples[1].data_offset, area + 3);
  }
}

TEST(ParseSong, EmptySongDataGivesAnEmptySong) {
  // U = 0: the one packed byte is counted, and the sample area follows it.
  const std::vector<uint8_t> file = {'K', 'W', 'Z', 4, 0, 0, 0, 0, 0xAB, 1, 2};
  ParseResult parsed = Parse(file);
  ASSERT_EQ(parsed.status, Status::kOk);
  EXPECT_EQ(parsed.song->header.num_samples, 0);
  EXPECT_EQ(parsed.song->name, nullptr);
  ExpectViewOnFile(parsed.ctx, file, 9);
}

// ---- container errors --------------------------------------------------------

std::vector<uint8_t> SmallSongData(uint8_t version) {
  SongDataBytes bytes;
  bytes.Text("tune").Text("").Header({.samples = 1}).Text("s");
  if (version >= 5) bytes.Text("s.wav");
  return bytes.Sample(0, 4, 0, 0).bytes;
}

TEST(ParseSong, Version5PackedSizeMustMatchTheBytesConsumed) {
  const struct {
    int32_t error;
    Status expected;
  } cases[] = {{0, Status::kOk}, {1, Status::kCorrupt}, {-1, Status::kCorrupt}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "stored size off by " << c.error);
    std::vector<uint8_t> song_data = SongDataBytes().Text("tune").Text("").Header({}).bytes;
    const std::vector<uint8_t> file = LiteralKwzFile(5, song_data, {0, 0}, c.error);
    ParseResult parsed = Parse(file);
    EXPECT_EQ(parsed.status, c.expected);
    if (c.expected != Status::kOk) {
      EXPECT_TRUE(parsed.song_out_untouched);
      ExpectViewOnFile(parsed.ctx, file, kEntryCursor);
    }
  }
}

std::vector<uint8_t> WithU32At(std::vector<uint8_t> file, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  return file;
}

TEST(ParseSong, ContainerErrorsFailAndRestoreTheView) {
  const std::vector<uint8_t> good4 = LiteralKwzFile(4, SmallSongData(4), {7, 7, 7, 7});
  const std::vector<uint8_t> good5 = LiteralKwzFile(5, SmallSongData(5), {7, 7, 7, 7});
  const uint32_t packed = LiteralPackedSize(static_cast<uint32_t>(SmallSongData(4).size()));
  const struct {
    const char *what;
    std::vector<uint8_t> file;
    Status expected;
  } cases[] = {
      {"good version 4", good4, Status::kOk},
      {"good version 5", good5, Status::kOk},
      {"wrong magic", {'K', 'W', 'X', 4, 0, 0, 0, 0, 0}, Status::kNotKwz},
      {"version 6", {'K', 'W', 'Z', 6, 0, 0, 0, 0, 0}, Status::kNotKwz},
      {"three bytes", {'K', 'W', 'Z'}, Status::kNotKwz},
      {"version 4, magic only", {'K', 'W', 'Z', 4}, Status::kCorrupt},
      {"version 4, header cut", {'K', 'W', 'Z', 4, 0, 0, 0}, Status::kCorrupt},
      {"version 5, header cut", {'K', 'W', 'Z', 5, 1, 0, 0, 0, 2, 0, 0}, Status::kCorrupt},
      {"U of 2^31", WithU32At(good4, 4, 0x80000000u), Status::kCorrupt},
      {"U of 2^32 - 1", WithU32At(good4, 4, 0xFFFFFFFFu), Status::kCorrupt},
      {"no packed bytes", {'K', 'W', 'Z', 4, 0, 0, 0, 0}, Status::kCorrupt},
      // Every packed byte but the last: the stream runs dry.
      {"packed data cut", std::vector<uint8_t>(good4.begin(), good4.begin() + 8 + packed - 1), Status::kCorrupt},
      // 'A', then control bit 1 and gamma 2: a repeat before any distance.
      {"repeat without distance", {'K', 'W', 'Z', 4, 4, 0, 0, 0, 'A', 0x80}, Status::kCorrupt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ParseResult parsed = Parse(c.file);
    EXPECT_EQ(parsed.status, c.expected);
    if (c.expected == Status::kOk) {
      EXPECT_STREQ(parsed.song->name, "tune");
      EXPECT_EQ(parsed.song->samples[0].length, 4u);
    } else {
      EXPECT_TRUE(parsed.song_out_untouched);
      ExpectViewOnFile(parsed.ctx, c.file, kEntryCursor);
    }
  }
}

TEST(ParseSong, HostileTrackLengthsInATinyFileStayWithinTheSongData) {
  // Just below 2^31, the largest length that is not refused outright.
  const std::vector<uint8_t> song_data =
      SongDataBytes().Text("").Text("").Header({.tracks = 0xFFFF}).U32(0x7FFFFFF0u).Raw({0x10}).bytes;
  const std::vector<uint8_t> file = LiteralKwzFile(4, song_data);
  ASSERT_LT(file.size(), 600u);
  ParseResult parsed = Parse(file);
  ASSERT_EQ(parsed.status, Status::kOk);
  EXPECT_EQ(parsed.song->track_data[0].length, 2u);  // the one byte there and one zero
  EXPECT_EQ(parsed.song->track_data[0xFFFE].length, 0u);
}

#ifdef UNKWZ_FAULT_INJECTION
// Every allocation of a parse fails in turn (with all those after it). Each
// run must fail cleanly with everything released (the sanitizer build
// reports leaks) and the view restored, or succeed where only texts or a
// plugin copy, which may be missing, were refused.
TEST(FaultInjectionParse, EveryAllocationFailureReleasesEverything) {
  SongHeader header{};
  header.num_channels = 2;
  header.num_orders = 3;
  header.num_patterns = 1;
  header.num_tracks = 2;
  header.num_instruments = 1;
  header.num_samples = 2;
  header.flags = SONG_FLAG_PLUGINS;
  SongPtr song(MakeSong(header));
  song->name = CopyText("name");
  song->message = CopyText("message");
  SetTrack(*song, 0, {0x10});
  SetTrack(*song, 1, {0x21, 1, 2});
  song->instruments[0].name = CopyText("ins");
  song->instruments[0].file_name = CopyText("ins.xi");
  song->samples[0].name = CopyText("smp");
  song->samples[1].file_name = CopyText("smp.wav");
  SetChannelPlugins(*song, {1, 2, 3, 4, 5, 6, 7, 8});
  SetPluginSlot(*song, 3, {9, 9});  // the last allocation of the parse
  const std::vector<uint8_t> file = LiteralKwzFile(5, SerialiseSongData(*song, 5));

  HeapFailFrom(0);
  ASSERT_EQ(Parse(file).status, Status::kOk);
  const unsigned long allocations = HeapFailFrom(0);
  ASSERT_GT(allocations, 10u);

  for (unsigned long k = 1; k <= allocations; ++k) {
    SCOPED_TRACE(testing::Message() << "failing from allocation " << k);
    HeapFailFrom(k);
    ParseResult parsed = Parse(file);
    HeapFailFrom(0);
    if (parsed.status != Status::kOk) {
      EXPECT_EQ(parsed.status, Status::kNoMemory);
      EXPECT_TRUE(parsed.song_out_untouched);
      ExpectViewOnFile(parsed.ctx, file, kEntryCursor);
      continue;
    }
    for (const PluginChunk &chunk : parsed.song->plugin_chunks) {
      if (chunk.data == nullptr) {
        EXPECT_EQ(chunk.length, 0u);  // nobody copies from none
      }
    }
    if (k == allocations) {
      EXPECT_EQ(parsed.song->plugin_chunks[3].data, nullptr);
    }
  }
}
#endif
}  // namespace

}  // namespace unkwz
