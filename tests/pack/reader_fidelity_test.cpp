// SPDX-License-Identifier: Zlib
// What the readers keep of songs written by trackers other than the one
// each writer imitates: tracker names that decide a player's quirks, text
// after a zero byte, stereo XM loops, S3M patterns from exporters, mono
// S3M files. Each fixture is a demo module changed the way such a tracker
// writes it; libxmp says what the song is, and what the file cannot give
// back must be in the report's drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pack/demo_song.h"
#include "pack/module_pack.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
#include "pack/repack_compare.h"
#include "support/decode_helpers.h"
#include "support/song_ptr.h"
#include "support/xmp_compare.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

uint32_t U16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const Bytes &b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
void PutU16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(Bytes &b, size_t at, uint32_t v) {
  PutU16(b, at, v & 0xFFFF);
  PutU16(b, at + 2, v >> 16);
}

Bytes Demo(ModuleFormat format) {
  SongPtr song(MakeDemoSong(format));
  return DecodeWithLibrary(PackSong(*song, PackOptions{})).module;
}

struct Read {
  ReadReport report;
  std::string error;
  uint32_t channels = 0;
};
Read ReadOf(const Bytes &module) {
  ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()));
  Read out{read.report, read.error, 0};
  if (read.song != nullptr) out.channels = read.song->header.num_channels;
  FreeSong(read.song);
  return out;
}

// The drops that contain `text`.
size_t DropsWith(const ReadReport &report, const std::string &text) {
  return static_cast<size_t>(std::count_if(report.dropped.begin(), report.dropped.end(),
                                           [&](const std::string &d) { return d.find(text) != std::string::npos; }));
}

// The rebuilt module of a file, through the reader, the packer and the library.
Bytes Rebuilt(const Bytes &module) {
  ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()));
  if (read.song == nullptr) return {};
  const Bytes kwz = PackModuleSong(*read.song, ModulePackOptions{}, read.report);
  FreeSong(read.song);
  return DecodeWithLibrary(kwz).module;
}

// The tracker name decides whether libxmp plays an XM with FastTracker 2's
// quirks; the rebuilt file must name a tracker of the same kind.
TEST(XmTrackerName, RebuiltFileKeepsThePlayersQuirks) {
  struct Case {
    const char *name;  // 20 bytes, as trackers write them
    bool ft2_quirks;   // what libxmp gives the original
  };
  const Case cases[] = {
      {"FastTracker v2.00   ", true},  {"OpenMPT 1.31.02.00  ", true}, {"MadTracker 2.0      ", false},
      {"FastTracker v 2.00  ", false}, {"XMLiTE              ", false}, {"MilkyTracker 1.04.00", false},
      {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", false},
  };
  const Bytes demo = Demo(ModuleFormat::kXm);
  for (const Case &c : cases) {
    Bytes xm = demo;
    std::memcpy(xm.data() + 38, c.name, 20);
    const Bytes rebuilt = Rebuilt(xm);
    ASSERT_GE(rebuilt.size(), 60u) << c.name;
    const std::string written(rebuilt.begin() + 38, rebuilt.begin() + 58);
    EXPECT_EQ(written, c.ft2_quirks ? "FastTracker v2.00   " : "FastTracker v 2.00  ") << c.name;
    // libxmp names what it makes of the rebuilt file: FastTracker 2 (with
    // its quirks) or another tracker (without).
    LibxmpModule loaded(rebuilt);
    ASSERT_NE(loaded.module, nullptr) << c.name;
    EXPECT_EQ(std::string(loaded.module->type).rfind("FastTracker v2.00", 0) == 0, c.ft2_quirks) << loaded.module->type;
    EXPECT_EQ(RepackedSongDifferences(xm), "") << c.name;
  }
}

// A KWZ text ends at its first zero byte: whatever a name field holds after
// one is lost, and said.
TEST(TextAfterAZeroByte, IsADropInEveryFormat) {
  struct Field {
    ModuleFormat format;
    size_t offset, width;  // of the song name
  };
  const Field fields[] = {{ModuleFormat::kIt, 4, 26},
                          {ModuleFormat::kXm, 17, 20},
                          {ModuleFormat::kS3m, 0, 28},
                          {ModuleFormat::kMod, 0, 20},
                          {ModuleFormat::kMtm, 4, 20}};
  for (const Field &f : fields) {
    const Bytes demo = Demo(f.format);
    Bytes padded = demo, art = demo;
    std::fill(padded.begin() + f.offset, padded.begin() + f.offset + f.width, 0);
    std::fill(art.begin() + f.offset, art.begin() + f.offset + f.width, 0);
    std::memcpy(padded.data() + f.offset, "Tune", 4);
    std::memcpy(art.data() + f.offset, "Tune\0(c) 93", 11);
    const Read plain = ReadOf(padded), cut = ReadOf(art);
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(cut.error, "");
    EXPECT_EQ(DropsWith(plain.report, "after a zero byte"), 0u) << "zero padding is no text";
    ASSERT_EQ(DropsWith(cut.report, "1 text fields hold bytes after a zero byte"), 1u)
        << "format " << static_cast<int>(f.format);
    EXPECT_EQ(DropsWith(cut.report, "song name \"Tune\" then \"(c) 93\""), 1u) << cut.report.dropped.back();
  }
  // Sample names of a MOD, counted together; the first one named.
  Bytes mod = Demo(ModuleFormat::kMod);
  std::memcpy(mod.data() + 20 + 30 * 2, "snare\0(2)", 9);
  std::memcpy(mod.data() + 20 + 30 * 5, "\0Length 4:22", 12);
  const ReadReport report = ReadOf(mod).report;
  EXPECT_EQ(DropsWith(report, "2 text fields hold bytes after a zero byte"), 1u);
  EXPECT_EQ(DropsWith(report, "(first: sample 3 name \"snare\" then \"(2)\")"), 1u);
}

// Walks an XM to the sample headers of its instruments: the offset of each
// header and of each sample's data.
struct XmSample {
  size_t header, data;
};
std::vector<XmSample> XmSamples(const Bytes &xm) {
  std::vector<XmSample> out;
  size_t at = 60 + U32(xm, 60);
  for (uint32_t p = 0; p < U16(xm, 70); ++p) at += U32(xm, at) + U16(xm, at + 7);
  for (uint32_t i = 0; i < U16(xm, 72); ++i) {
    const uint32_t count = U16(xm, at + 27);
    const size_t headers = at + U32(xm, at);
    const uint32_t header_size = count ? U32(xm, at + 29) : 0;
    size_t data = headers + count * header_size;
    for (uint32_t k = 0; k < count; ++k) {
      out.push_back({headers + k * header_size, data});
      data += U32(xm, headers + k * header_size);
    }
    at = count ? data : headers;
  }
  return out;
}

// Pattern and channel names, which trackers keep in chunks after the IT
// header tables: the song model has no place for them, so they are drops.
TEST(ItNameChunks, PatternAndChannelNamesAreDrops) {
  const Bytes demo = Demo(ModuleFormat::kIt);
  const uint32_t orders = U16(demo, 0x20), instruments = U16(demo, 0x22), samples = U16(demo, 0x24),
                 patterns = U16(demo, 0x26), special = U16(demo, 0x2E);
  size_t at = 0xC0 + orders + 4 * (instruments + samples + patterns);
  if (special & 0x02) at += 2 + 8 * U16(demo, at);
  if (special & 0x08) at += 4896;
  Bytes chunks = {'P', 'N', 'A', 'M', 64, 0, 0, 0};
  chunks.resize(chunks.size() + 64, 0);
  std::memcpy(chunks.data() + 8, "Intro", 5);
  std::memcpy(chunks.data() + 8 + 32, "Chorus", 6);
  chunks.insert(chunks.end(), {'C', 'N', 'A', 'M', 40, 0, 0, 0});
  chunks.resize(chunks.size() + 40, 0);
  std::memcpy(chunks.data() + chunks.size() - 20, "Bass", 4);
  // Every offset past the chunks moves on by their size.
  Bytes it(demo.begin(), demo.begin() + static_cast<long>(at));
  it.insert(it.end(), chunks.begin(), chunks.end());
  it.insert(it.end(), demo.begin() + static_cast<long>(at), demo.end());
  const uint32_t moved = static_cast<uint32_t>(chunks.size());
  auto shift = [&](size_t field) {
    if (U32(it, field) >= at) PutU32(it, field, U32(it, field) + moved);
  };
  shift(0x38);
  const size_t tables = 0xC0 + orders;
  for (uint32_t k = 0; k < instruments + samples + patterns; ++k) shift(tables + 4 * k);
  for (uint32_t k = 0; k < samples; ++k) shift(U32(it, tables + 4 * (instruments + k)) + 0x48);
  const Read read = ReadOf(it);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(DropsWith(read.report, "2 pattern names"), 1u);
  EXPECT_EQ(DropsWith(read.report, "1 channel names"), 1u);
  EXPECT_EQ(RepackedSongDifferences(it), "");
}

// An IT pattern giving a channel two entries in one row (note and
// instrument, then the volume; all five fields, then a new volume),
// appended to the demo IT as a new pattern 0: players take the fields of
// both, the later one's where both hold one.
TEST(ItPatterns, TwoEntriesForOneCell) {
  Bytes it = Demo(ModuleFormat::kIt);
  const uint32_t orders = U16(it, 0x20), instruments = U16(it, 0x22), samples = U16(it, 0x24);
  const size_t pointer = 0xC0 + orders + 4 * (instruments + samples);
  const Bytes cells = {0x81, 0x03, 60, 1, 0x81, 0x04, 30, 0x82, 0x0F, 62, 2, 40, 0x0A, 0x10, 0x82, 0x04, 20};
  Bytes pattern(8, 0);
  PutU16(pattern, 0, static_cast<uint32_t>(cells.size() + 64));
  PutU16(pattern, 2, 64);
  pattern.insert(pattern.end(), cells.begin(), cells.end());
  pattern.resize(pattern.size() + 64, 0);
  PutU32(it, pointer, static_cast<uint32_t>(it.size()));
  it.insert(it.end(), pattern.begin(), pattern.end());
  EXPECT_EQ(RepackedSongDifferences(it), "");
}

// Notes of a one-sample XM instrument mapped to a sample it does not have
// are silent for players; the rebuilt file maps every note to its sample.
TEST(XmOneSampleInstrument, SilentNotesAreADrop) {
  const Bytes demo = Demo(ModuleFormat::kXm);
  size_t at = 60 + U32(demo, 60), instrument = 0;
  for (uint32_t p = 0; p < U16(demo, 70); ++p) at += U32(demo, at) + U16(demo, at + 7);
  for (uint32_t i = 0; i < U16(demo, 72) && instrument == 0; ++i) {
    const uint32_t count = U16(demo, at + 27);
    if (count == 1) instrument = at;
    size_t next = at + U32(demo, at);
    for (uint32_t k = 0; k < count; ++k) next += U32(demo, at + 29) + U32(demo, at + U32(demo, at) + k * U32(demo, at + 29));
    at = next;
  }
  ASSERT_NE(instrument, 0u) << "the demo XM has no one-sample instrument";
  EXPECT_EQ(DropsWith(ReadOf(demo).report, "silent notes"), 0u);
  Bytes xm = demo;
  xm[instrument + 33 + 40] = 1;  // a note mapped to a second sample
  EXPECT_EQ(DropsWith(ReadOf(xm).report, "silent notes"), 1u);
}

// Loop points of a stereo XM sample count the bytes of both channels. Those
// that stay within the frame count come back as they were; a loop into the
// second channel's bytes cannot (a loop ends by the last frame) and is a drop.
TEST(XmStereoLoops, KeptInBytesOfBothChannelsOrDropped) {
  const Bytes demo = Demo(ModuleFormat::kXm);
  size_t header = 0;
  for (const XmSample &s : XmSamples(demo))
    if ((demo[s.header + 14] & 0x30) == 0 && U32(demo, s.header) % 2 == 0 && U32(demo, s.header) >= 1000 && header == 0)
      header = s.header;
  ASSERT_NE(header, 0u) << "the demo XM has no 8-bit mono sample";
  const uint32_t bytes = U32(demo, header);
  struct Case {
    uint32_t loop_start, loop_length;
    bool dropped;
  };
  const Case cases[] = {{0, bytes / 2, false}, {bytes / 8, bytes / 4, false}, {0, bytes, true}, {bytes / 4, bytes / 2, true}};
  for (const Case &c : cases) {
    Bytes xm = demo;
    xm[header + 14] = 0x21;  // stereo, forward loop
    PutU32(xm, header + 4, c.loop_start);
    PutU32(xm, header + 8, c.loop_length);
    const Read read = ReadOf(xm);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(DropsWith(read.report, "stereo loop end"), c.dropped ? 1u : 0u) << c.loop_start << "+" << c.loop_length;
    if (!c.dropped) {
      EXPECT_EQ(RepackedSongDifferences(xm), "") << c.loop_start << "+" << c.loop_length;
    }
  }
}

// The demo XM in the layout of versions 1.02 and 1.03: instruments (their
// sample headers) before the patterns, and every sample's data after the
// last pattern; 1.02 pattern headers are 8 bytes, the row count less one in
// a byte.
Bytes OldXmLayout(const Bytes &xm, uint16_t version) {
  const size_t patterns_at = 60 + U32(xm, 60);
  size_t at = patterns_at;
  Bytes patterns, instruments, data;
  for (uint32_t p = 0; p < U16(xm, 70); ++p) {
    const uint32_t header = U32(xm, at), packed = U16(xm, at + 7), rows = U16(xm, at + 5);
    if (version == 0x0102) {
      patterns.insert(patterns.end(), {8, 0, 0, 0, xm[at + 4], static_cast<uint8_t>(rows - 1), xm[at + 7], xm[at + 8]});
    } else {
      patterns.insert(patterns.end(), xm.begin() + static_cast<long>(at), xm.begin() + static_cast<long>(at + header));
    }
    patterns.insert(patterns.end(), xm.begin() + static_cast<long>(at + header),
                    xm.begin() + static_cast<long>(at + header + packed));
    at += header + packed;
  }
  for (uint32_t i = 0; i < U16(xm, 72); ++i) {
    const uint32_t count = U16(xm, at + 27);
    const size_t headers_end = at + U32(xm, at) + (count ? count * U32(xm, at + 29) : 0);
    size_t bytes = 0;
    for (uint32_t k = 0; k < count; ++k) bytes += U32(xm, at + U32(xm, at) + k * U32(xm, at + 29));
    instruments.insert(instruments.end(), xm.begin() + static_cast<long>(at), xm.begin() + static_cast<long>(headers_end));
    data.insert(data.end(), xm.begin() + static_cast<long>(headers_end),
                xm.begin() + static_cast<long>(headers_end + bytes));
    at = headers_end + bytes;
  }
  Bytes out(xm.begin(), xm.begin() + static_cast<long>(patterns_at));
  PutU16(out, 58, version);
  out.insert(out.end(), instruments.begin(), instruments.end());
  out.insert(out.end(), patterns.begin(), patterns.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(XmOldVersions, ReadAsPlayersReadThem) {
  const Bytes demo = Demo(ModuleFormat::kXm);
  for (const uint16_t version : {0x0102, 0x0103}) {
    const Bytes old = OldXmLayout(demo, version);
    LibxmpModule loaded(old);
    ASSERT_NE(loaded.module, nullptr) << "libxmp does not load the fixture of version " << version;
    EXPECT_EQ(RepackedSongDifferences(old), "") << "version " << version;
  }
}

// An XM of no channels: players load it, patterns of no cells.
TEST(XmOldVersions, NoChannels) {
  Bytes xm = Demo(ModuleFormat::kXm);
  PutU16(xm, 68, 0);
  ASSERT_NE(LibxmpModule(xm).module, nullptr);
  EXPECT_EQ(RepackedSongDifferences(xm), "");
}

// S3M patterns as exporters write them, appended to the demo S3M as a new
// pattern 0: libxmp reads each, and the rebuilt file must give the same.
TEST(S3mExportedPatterns, ReadAsPlayersReadThem) {
  const Bytes demo = Demo(ModuleFormat::kS3m);
  const uint32_t orders = U16(demo, 0x20), samples = U16(demo, 0x22);
  const size_t pattern_pointers = 0x60 + orders + 2 * samples;
  struct Case {
    const char *what;
    Bytes cells;       // the packed rows
    int32_t stated;    // the stated length; -1: the cells' own (with the two bytes of the length)
  };
  auto rows = [](Bytes head, uint32_t ends) {
    head.insert(head.end(), ends, 0);
    return head;
  };
  const Case cases[] = {
      // Note and instrument in one entry, the volume in a second entry for
      // the same channel and row.
      {"two entries for one cell", rows({0x20, 0x40, 1, 0x40, 21}, 64), -1},
      {"an entry without fields after a full one", rows({0xE1, 0x41, 1, 30, 4, 0x12, 0x01}, 64), -1},
      // A stated length that the note, volume and effect bytes pass ends
      // the pattern there for players: the volume in row 1 is not read.
      {"a stated length shorter than the cells", rows({0x60, 0x40, 1, 21, 0, 0x41, 33}, 63), 4},
      // No end byte after the last row: players read on into what follows
      // (here the next pattern's length word 0x0101 and its first row end),
      // entries without fields that change nothing.
      {"no end byte after the last row", [&] {
         Bytes cells = rows({}, 63);
         cells.insert(cells.end(), {0x61, 0x40, 1, 9, 0x01, 0x01, 0x00});
         return cells;
       }(),
       69},
  };
  for (const Case &c : cases) {
    Bytes s3m = demo;
    s3m.resize((s3m.size() + 15) / 16 * 16, 0);
    const size_t at = s3m.size();
    PutU16(s3m, pattern_pointers, static_cast<uint32_t>(at / 16));
    s3m.push_back(0);
    s3m.push_back(0);
    s3m.insert(s3m.end(), c.cells.begin(), c.cells.end());
    PutU16(s3m, at, c.stated >= 0 ? static_cast<uint32_t>(c.stated) : static_cast<uint32_t>(c.cells.size() + 2));
    EXPECT_EQ(RepackedSongDifferences(s3m), "") << c.what;
  }
}

// The format has no room for the S3M mono bit: the rebuilt file is stereo
// with centred channels, which players that ignore the bit hear differently.
TEST(S3mMonoFile, IsADrop) {
  Bytes s3m = Demo(ModuleFormat::kS3m);
  ASSERT_NE(s3m[0x33] & 0x80, 0);
  EXPECT_EQ(DropsWith(ReadOf(s3m).report, "mono"), 0u);
  s3m[0x33] &= 0x7F;
  EXPECT_EQ(DropsWith(ReadOf(s3m).report, "mono bit"), 1u);
}
}  // namespace

}  // namespace unkwz
