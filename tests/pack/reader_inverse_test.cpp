// SPDX-License-Identifier: Zlib
// Each reader is the inverse of its writer: a module that the library
// writes reads back into a song that packs and decodes to the same bytes,
// and nothing of it needs reporting. The demonstration songs are extended
// with what only some writers write: plugin chunks, the channel plugin
// table, MIDI macros, a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/demo_song.h"
#include "pack/module_pack.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
#include "pack/song_builder.h"
#include "support/decode_helpers.h"
#include "core/heap.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += "  " + line + "\n";
  return text;
}

Bytes WrittenModule(Song &song) {
  PackOptions options;  // raw samples: the values as the song has them
  const DecodeOutcome decoded = DecodeWithLibrary(PackSong(song, options));
  EXPECT_EQ(decoded.result, 0);
  return decoded.module;
}

void ExpectReadBackExactly(const Bytes &module, ModuleFormat format) {
  ModuleFormat detected;
  ASSERT_TRUE(DetectModuleFormat(module.data(), static_cast<uint32_t>(module.size()), &detected));
  EXPECT_EQ(detected, format);
  ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()));
  ASSERT_NE(read.song, nullptr) << read.error;
  EXPECT_EQ(read.format, format);
  EXPECT_TRUE(read.report.dropped.empty()) << Joined(read.report.dropped);
  for (CodecChoice codec : {CodecChoice::kAuto, CodecChoice::kRaw}) {
    ModulePackOptions options;
    options.codec = codec;
    SongPtr copy(CopySong(*read.song));
    const DecodeOutcome again = DecodeWithLibrary(PackModuleSong(*copy, options, read.report));
    ASSERT_EQ(again.result, 0);
    EXPECT_TRUE(again.module == module) << "codec " << int(codec) << ", sizes " << module.size() << " and "
                                        << again.module.size();
  }
  FreeSong(read.song);
}

class ReaderInverse : public testing::TestWithParam<ModuleFormat> {};

TEST_P(ReaderInverse, TheDemoSong) {
  SongPtr song(MakeDemoSong(GetParam()));
  ExpectReadBackExactly(WrittenModule(*song), GetParam());
}

class ReaderInverseChunks : public testing::TestWithParam<ModuleFormat> {};

bool Holds(const Bytes &bytes, const std::string &text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST_P(ReaderInverseChunks, ChunksMacrosAndMessage) {
  const ModuleFormat format = GetParam();
  SongPtr song(MakeDemoSong(format));
  SongHeader &h = song->header;
  h.flags |= SONG_FLAG_PLUGINS;
  h.sfx_macros[0] = 1;
  h.sfx_macros[3] = 0x10;
  h.sfx_macros[15] = 255;
  h.fixed_macros[0] = 0x0180;
  h.fixed_macros[1] = 0x0080;  // below 256: eight digits
  h.fixed_macros[127] = 0xFFFF;
  SetPluginSlot(*song, 0, {1, 2, 3, 4});
  SetPluginSlot(*song, 7, {});
  SetPluginSlot(*song, 19, std::vector<uint8_t>(300, 0xAB));
  SetChannelPlugins(*song, std::vector<uint8_t>(4 * h.num_channels, 7));
  HeapFree(song->message);
  song->message = CopyText("First line\rSecond line\r");
  // IT writes the macros only when a track sends one: the demo's IT tracks
  // do (its first macro is set for that).
  const Bytes module = WrittenModule(*song);
  for (const char *text : {"F0F00Fz", "F0F0FEz", "F0F0FFFFFF80", "FX00", "FX07", "FX19", "CHFX", "Second line"})
    EXPECT_TRUE(Holds(module, text)) << text;
  ExpectReadBackExactly(module, format);
}

std::string FormatName(const testing::TestParamInfo<ModuleFormat> &info) {
  static const char *const kNames[] = {"IT", "S3M", "MOD", "MTM", "XM"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ReaderInverse,
                         testing::Values(ModuleFormat::kIt, ModuleFormat::kS3m, ModuleFormat::kMod, ModuleFormat::kMtm,
                                         ModuleFormat::kXm),
                         FormatName);
INSTANTIATE_TEST_SUITE_P(WithChunks, ReaderInverseChunks, testing::Values(ModuleFormat::kIt, ModuleFormat::kXm),
                         FormatName);
}  // namespace

}  // namespace unkwz
