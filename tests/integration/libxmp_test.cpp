// SPDX-License-Identifier: Zlib
// Every rebuilt format is loaded by libxmp, a module player library that
// knows nothing of KWZ, and its view of the file is compared with the song
// the KWZ file was packed from.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "support/song_ptr.h"
#include "container/track.h"
#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "support/decode_helpers.h"

namespace unkwz {
namespace {
struct LoadedModule {
  xmp_context context = xmp_create_context();
  ~LoadedModule() {
    xmp_release_module(context);
    xmp_free_context(context);
  }
};

struct FormatCase {
  ModuleFormat format;
  const char *type_word;  // a word libxmp's format description holds
};

std::string FormatName(const testing::TestParamInfo<FormatCase> &info) {
  static const char *const kNames[] = {"IT", "S3M", "MOD", "MTM", "XM"};
  return kNames[static_cast<int>(info.param.format)];
}

// The note and instrument the song's commands put into a cell: command 1
// carries the stored note (the cell holds it + 1), command 2 the instrument.
struct StoredCell {
  int note = 0;
  int instrument = 0;
  int effect_id = 0;
  int effect_param = 0;
};

StoredCell ReadStoredCell(const Song &song, uint32_t pattern, uint32_t channel, uint32_t row) {
  StoredCell cell;
  const TrackData *track = PatternTrack(song, pattern, channel);
  TrackEvent event{};
  if (track == nullptr || !FindTrackEvent(*track, row, &event)) return cell;
  for (uint32_t i = 0; i < event.count; ++i) {
    const uint8_t id = event.commands[2 * i], param = event.commands[2 * i + 1];
    if (id == 1) cell.note = param + 1;
    else if (id == 2) cell.instrument = param + 1;
    else if (cell.effect_id == 0) cell.effect_id = id, cell.effect_param = param;
  }
  return cell;
}

// The effect libxmp must show for a command, where its numbering is a plain
// fact of the format: Amiga-style effects keep their MOD numbers (command id
// − 3), and the IT/S3M letters D, E, F, G are volume slide (0x0A), portamento
// down (2) and up (1), tone portamento (3).
int ExpectedXmpEffect(ModuleFormat format, int id) {
  if (format == ModuleFormat::kMod || format == ModuleFormat::kMtm) return id >= 3 && id <= 18 ? id - 3 : -1;
  if (format == ModuleFormat::kXm) return id == 7 ? 4 : -1;  // vibrato
  if (format == ModuleFormat::kS3m || format == ModuleFormat::kIt) {
    switch (id) {
      case 34: return 0x0A;
      case 35: return 2;
      case 36: return 1;
    }
  }
  return -1;
}

class LibxmpLoads : public testing::TestWithParam<FormatCase> {};

TEST_P(LibxmpLoads, TheRebuiltModuleMatchesTheSong) {
  const ModuleFormat format = GetParam().format;
  SongPtr song(MakeDemoSong(format));
  PackOptions options = DemoPackOptions(format);
  for (SampleCodec &codec : options.codecs) {
    if (codec == SampleCodec::kVorbis) codec = SampleCodec::kPredict;  // exact values are compared below
  }
  const std::vector<uint8_t> kwz = PackSong(*song, options);
  const DecodeOutcome decoded = DecodeWithLibrary(kwz);
  ASSERT_EQ(decoded.result, 0);

  LoadedModule loaded;
  ASSERT_EQ(xmp_load_module_from_memory(loaded.context, decoded.module.data(), static_cast<long>(decoded.module.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(loaded.context, &info);
  const xmp_module &mod = *info.mod;
  const SongHeader &h = song->header;

  EXPECT_NE(std::string(mod.type).find(GetParam().type_word), std::string::npos) << mod.type;
  EXPECT_STREQ(mod.name, "unkwz demo tune");
  EXPECT_EQ(mod.chn, h.num_channels);
  // libxmp gives every XM one extra, empty pattern of its own.
  EXPECT_EQ(mod.pat, h.num_patterns + (format == ModuleFormat::kXm ? 1 : 0));
  // A MOD always has 31 sample slots; the unused ones are empty.
  if (format == ModuleFormat::kMod) {
    EXPECT_EQ(mod.smp, 31);
  } else {
    EXPECT_EQ(mod.smp, h.num_samples);
  }
  EXPECT_EQ(mod.spd, h.initial_speed);
  EXPECT_EQ(mod.bpm, h.initial_tempo);
  // An IT order list ends with the 255 marker, which libxmp keeps as an entry.
  ASSERT_EQ(mod.len, h.num_orders + (format == ModuleFormat::kIt ? 1 : 0));
  for (int o = 0; o < h.num_orders; ++o) EXPECT_EQ(mod.xxo[o], song->order_list[o]) << "order " << o;
  if (h.num_instruments != 0) {
    ASSERT_EQ(mod.ins, h.num_instruments);
    for (int i = 0; i < mod.ins; ++i) EXPECT_STREQ(mod.xxi[i].name, song->instruments[i].name);
  }

  for (int s = 0; s < h.num_samples; ++s) {
    const SampleRecord &sample = song->samples[s];
    const xmp_sample &x = mod.xxs[s];
    SCOPED_TRACE("sample " + std::to_string(s));
    EXPECT_EQ(x.len, static_cast<int>(sample.length));
    // Where the format has no instruments, libxmp names its instruments after the samples.
    if (h.num_instruments == 0) {
      EXPECT_STREQ(mod.xxi[s].name, sample.name);
    }
    const bool looped = (sample.flags & SMP_FLAG_LOOP) != 0;
    EXPECT_EQ((x.flg & XMP_SAMPLE_LOOP) != 0, looped);
    if (looped) {
      EXPECT_EQ(x.lps, static_cast<int>(sample.loop_start));
      EXPECT_EQ(x.lpe, static_cast<int>(sample.loop_end));
      EXPECT_EQ((x.flg & XMP_SAMPLE_LOOP_BIDIR) != 0, (sample.flags & SMP_FLAG_PINGPONG) != 0);
    }
    const bool sixteen = (sample.flags & SMP_FLAG_16BIT) != 0;
    ASSERT_EQ((x.flg & XMP_SAMPLE_16BIT) != 0, sixteen);
    ASSERT_NE(x.data, nullptr);
    if (sample.flags & SMP_FLAG_STEREO) continue;  // how a player holds two channels is its own affair
    // A player may rewrite what follows a ping-pong loop for its own use.
    const uint32_t compared = (sample.flags & SMP_FLAG_PINGPONG) ? sample.loop_end : sample.length;
    for (uint32_t k = 0; k < compared; ++k) {
      const int expected = sixteen ? ChannelValue(sample, 0, k) : ChannelValue(sample, 0, k) >> 8;
      int16_t actual16 = 0;
      if (sixteen) {
        std::memcpy(&actual16, x.data + 2 * k, 2);
      }
      const int actual = sixteen ? actual16 : static_cast<int8_t>(x.data[k]);
      ASSERT_EQ(actual, expected) << "value " << k;
    }
  }

  // Cells: the same instruments, the same effects where the format fixes
  // their numbers, and notes that differ from the song's by one constant
  // (each format counts its octaves from its own origin).
  int note_offset = 0;
  bool offset_known = false;
  int notes_seen = 0, effects_seen = 0;
  for (uint32_t p = 0; p < h.num_patterns; ++p) {
    const xmp_pattern &pattern = *mod.xxp[p];
    const uint32_t rows = (format == ModuleFormat::kIt || format == ModuleFormat::kXm) ? song->pattern_rows[p] : 64;
    ASSERT_EQ(pattern.rows, static_cast<int>(rows)) << "pattern " << p;
    for (uint32_t c = 0; c < h.num_channels; ++c) {
      const xmp_track &track = *mod.xxt[pattern.index[c]];
      for (uint32_t r = 0; r < rows; ++r) {
        const StoredCell stored = ReadStoredCell(*song, p, c, r);
        const xmp_event &event = track.event[r];
        SCOPED_TRACE("pattern " + std::to_string(p) + " channel " + std::to_string(c) + " row " + std::to_string(r));
        EXPECT_EQ(event.ins, stored.instrument);
        EXPECT_EQ(event.note != 0, stored.note != 0);
        if (stored.note != 0) {
          if (!offset_known) note_offset = event.note - stored.note, offset_known = true;
          EXPECT_EQ(event.note - stored.note, note_offset);
          ++notes_seen;
        }
        const int effect = ExpectedXmpEffect(format, stored.effect_id);
        if (effect >= 0) {
          EXPECT_EQ(event.fxt, effect);
          EXPECT_EQ(event.fxp, stored.effect_param);
          ++effects_seen;
        }
      }
    }
  }
  EXPECT_GT(notes_seen, 50);
  EXPECT_GT(effects_seen, 2);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, LibxmpLoads,
                         testing::Values(FormatCase{ModuleFormat::kIt, "Impulse"}, FormatCase{ModuleFormat::kS3m, "S3M"},
                                         FormatCase{ModuleFormat::kMod, "M.K."}, FormatCase{ModuleFormat::kMtm, "MTM"},
                                         FormatCase{ModuleFormat::kXm, "XM"}),
                         FormatName);
}  // namespace

}  // namespace unkwz
