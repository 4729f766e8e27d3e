// SPDX-License-Identifier: Zlib
// kwzpack's verify pass: the comparison of two songs must name every field
// the song model holds when it differs, and the whole check must fail a KWZ
// file whose song lost something between reading and packing (what a reader
// or packer fault does), while it passes the faithful packing of real songs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "pack/verify.h"
#include "support/corpus_files.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// A real song with instruments, envelopes, a message and several samples.
const char kItSong[] = "modules/test-dev_data_m_another_life.it";
const char kXmSong[] = "modules/test-dev_data_m_JUHO_-_Ihana_paiva.xm";

struct ReadSong {
  explicit ReadSong(const Bytes &bytes) {
    ModuleReadResult read = ReadModule(bytes.data(), static_cast<uint32_t>(bytes.size()));
    song = read.song;
    report = read.report;
    EXPECT_NE(song, nullptr) << read.error;
  }
  ~ReadSong() { FreeSong(song); }
  ReadSong(const ReadSong &) = delete;
  ReadSong &operator=(const ReadSong &) = delete;
  Song *song = nullptr;
  ReadReport report;
};

std::string Named(const SongDiff &diff) {
  std::string text;
  for (const std::string &line : diff.named) text += "  " + line + "\n";
  return text;
}

// The first event byte of the first channel of pattern 0 whose track has
// one: changing it changes a note, an instrument or an effect.
uint8_t *FirstEventByte(Song &song) {
  for (uint32_t c = 0; c < song.header.num_channels; ++c) {
    TrackData &track = song.track_data[song.pattern_tracks[c]];
    if (track.length != 0) return &track.data[track.length - 1];
  }
  return nullptr;
}

// Gives channel 1 of pattern 0 the events of another channel that differs.
void SwapChannelEvents(Song &song) {
  uint16_t *tracks = song.pattern_tracks;
  for (uint32_t c = 1; c < song.header.num_channels; ++c) {
    const TrackData &a = song.track_data[tracks[0]], &b = song.track_data[tracks[c]];
    if (a.length != b.length || std::memcmp(a.data, b.data, a.length) != 0) {
      std::swap(tracks[0], tracks[c]);
      return;
    }
  }
  ADD_FAILURE() << "pattern 0 has no two channels that differ";
}

TEST(VerifyCompare, TwoReadsOfTheSameSongAreEqual) {
  for (const char *path : {kItSong, kXmSong}) {
    const Bytes module = ReadCorpusFile(path);
    ReadSong a(module), b(module);
    ASSERT_NE(a.song, nullptr);
    ASSERT_NE(b.song, nullptr);
    const SongDiff diff = DiffSongs(*a.song, *b.song);
    EXPECT_EQ(diff.count, 0u) << path << "\n" << Named(diff);
  }
}

// One change per row, made to the rebuilt side; the comparison must name it.
struct Change {
  const char *field;  // what the named difference starts with
  std::function<void(Song &)> apply;
};

void Replace(char *&text, const char *value) {
  std::free(text);
  text = static_cast<char *>(std::malloc(std::strlen(value) + 1));
  std::strcpy(text, value);
}

const std::vector<Change> &Changes() {
  static const std::vector<Change> changes = {
      {"initial_speed", [](Song &s) { s.header.initial_speed ^= 1; }},
      {"initial_tempo", [](Song &s) { s.header.initial_tempo ^= 1; }},
      {"flags", [](Song &s) { s.header.flags ^= SONG_FLAG_ALT_TRACKER_NAME; }},
      {"global_volume", [](Song &s) { s.header.global_volume ^= 1; }},
      {"mix_volume", [](Song &s) { s.header.mix_volume ^= 1; }},
      {"pan_separation", [](Song &s) { s.header.pan_separation ^= 1; }},
      {"restart_position", [](Song &s) { s.header.restart_position ^= 1; }},
      {"channel_pan[1]", [](Song &s) { s.header.channel_pan[1] ^= 1; }},
      {"channel_volume[0]", [](Song &s) { s.header.channel_volume[0] ^= 1; }},
      {"sfx_macros[2]", [](Song &s) { s.header.sfx_macros[2] ^= 1; }},
      {"fixed_macros[5]", [](Song &s) { s.header.fixed_macros[5] ^= 1; }},
      {"song name", [](Song &s) { Replace(s.name, "another name"); }},
      {"message", [](Song &s) { Replace(s.message, "another message"); }},
      {"order_list[1]", [](Song &s) { s.order_list[1] ^= 1; }},
      {"pattern 0 rows", [](Song &s) { s.pattern_rows[0] ^= 1; }},
      {"pattern 0 channel", [](Song &s) { *FirstEventByte(s) ^= 1; }},
      {"instruments[0].fadeout", [](Song &s) { s.instruments[0].fadeout ^= 1; }},
      {"instruments[0].sample_map[60].sample", [](Song &s) { s.instruments[0].sample_map[60].sample ^= 1; }},
      {"instruments[0].sample_map[60].note", [](Song &s) { s.instruments[0].sample_map[60].note ^= 1; }},
      {"instruments[0].volume_envelope.nodes[1].value", [](Song &s) { s.instruments[0].volume_envelope.nodes[1].value ^= 1; }},
      {"instruments[0].panning_envelope.flags", [](Song &s) { s.instruments[0].panning_envelope.flags ^= ENV_FLAG_LOOP; }},
      {"instruments[0].pitch_envelope.node_count", [](Song &s) { s.instruments[0].pitch_envelope.node_count ^= 1; }},
      {"instruments[0].new_note_action", [](Song &s) { s.instruments[0].new_note_action ^= 1; }},
      {"instruments[0].global_volume", [](Song &s) { s.instruments[0].global_volume ^= 1; }},
      {"instruments[0].panning", [](Song &s) { s.instruments[0].panning ^= 1; }},
      {"instruments[0].filter_cutoff", [](Song &s) { s.instruments[0].filter_cutoff ^= 1; }},
      {"instruments[0].name", [](Song &s) { Replace(s.instruments[0].name, "another instrument"); }},
      {"samples[0].frequency", [](Song &s) { s.samples[0].frequency ^= 1; }},
      {"samples[0].volume", [](Song &s) { s.samples[0].volume ^= 1; }},
      {"samples[0].global_volume", [](Song &s) { s.samples[0].global_volume ^= 1; }},
      {"samples[0].panning", [](Song &s) { s.samples[0].panning ^= 1; }},
      {"samples[0].loop_start", [](Song &s) { s.samples[0].loop_start ^= 1; }},
      {"samples[0].loop_end", [](Song &s) { s.samples[0].loop_end ^= 2; }},
      {"samples[0].sustain_end", [](Song &s) { s.samples[0].sustain_end ^= 2; }},
      {"samples[0].flags", [](Song &s) { s.samples[0].flags ^= SMP_FLAG_LOOP; }},
      {"samples[0].vibrato_depth", [](Song &s) { s.samples[0].vibrato_depth ^= 1; }},
      {"samples[0].name", [](Song &s) { Replace(s.samples[0].name, "another sample"); }},
      {"samples[0].file_name", [](Song &s) { Replace(s.samples[0].file_name, "other.wav"); }},
      {"samples[0].values[channel 0][17]",
       [](Song &s) {
         SampleRecord &sample = s.samples[0];
         if (sample.byte_values) static_cast<int8_t *>(sample.channel_buffers[0])[17] ^= 1;
         else static_cast<int16_t *>(sample.channel_buffers[0])[17] ^= 1;
       }},
      {"samples: ", [](Song &s) { --s.header.num_samples; }},
      {"channels: ", [](Song &s) { --s.header.num_channels; }},
  };
  return changes;
}

TEST(VerifyCompare, NamesEveryChangedField) {
  const Bytes module = ReadCorpusFile(kItSong);
  for (const Change &change : Changes()) {
    ReadSong original(module), rebuilt(module);
    ASSERT_NE(original.song, nullptr);
    ASSERT_NE(rebuilt.song, nullptr);
    ASSERT_GT(rebuilt.song->header.num_instruments, 0u);
    ASSERT_GT(rebuilt.song->samples[0].length, 17u);
    const SongHeader counts = rebuilt.song->header;
    change.apply(*rebuilt.song);
    const SongDiff diff = DiffSongs(*original.song, *rebuilt.song);
    // FreeSong walks the tables by the counts they were made with.
    rebuilt.song->header.num_samples = counts.num_samples;
    rebuilt.song->header.num_channels = counts.num_channels;
    ASSERT_GE(diff.count, 1u) << change.field << " changed but not named";
    EXPECT_EQ(diff.named.front().rfind(change.field, 0), 0u) << change.field << ":\n" << Named(diff);
  }
}

// A lossy sample's values may change; its length and loops may not.
TEST(VerifyCompare, LossySamplesAreComparedByTheirRecordOnly) {
  const Bytes module = ReadCorpusFile(kItSong);
  ReadSong original(module), rebuilt(module);
  ASSERT_NE(rebuilt.song, nullptr);
  SampleRecord &sample = rebuilt.song->samples[0];
  ASSERT_FALSE(sample.byte_values && sample.channel_buffers[0] == nullptr);
  if (sample.byte_values) static_cast<int8_t *>(sample.channel_buffers[0])[3] ^= 5;
  else static_cast<int16_t *>(sample.channel_buffers[0])[3] ^= 5;
  std::vector<bool> lossy(rebuilt.song->header.num_samples, false);
  lossy[0] = true;
  SongDiffOptions options;
  options.lossy_samples = &lossy;
  EXPECT_EQ(DiffSongs(*original.song, *rebuilt.song, options).count, 0u);
  sample.loop_end ^= 2;
  const SongDiff diff = DiffSongs(*original.song, *rebuilt.song, options);
  ASSERT_EQ(diff.count, 1u) << Named(diff);
  EXPECT_EQ(diff.named.front().rfind("samples[0].loop_end", 0), 0u) << Named(diff);
}

// The whole pass: the song the packer is given differs from the file's (as
// after a reader fault that keeps too little); the KWZ file then does not
// give back the song of the module, and verify says where.
TEST(VerifyPacked, FailsAKwzFileThatLostPartOfTheSong) {
  struct Fault {
    const char *path;
    const char *field;
    std::function<void(Song &)> apply;
  };
  const Fault faults[] = {
      {kXmSong, "samples[1].loop_end", [](Song &s) { s.samples[1].loop_end /= 2; }},
      {kXmSong, "samples[0].name", [](Song &s) { Replace(s.samples[0].name, "renamed"); }},
      {kItSong, "pattern 0 channel 1 events", SwapChannelEvents},
      {kItSong, "instruments[1].volume_envelope", [](Song &s) { s.instruments[1].volume_envelope.nodes[0].value ^= 1; }},
  };
  for (const Fault &fault : faults) {
    const Bytes module = ReadCorpusFile(fault.path);
    ReadSong read(module);
    ASSERT_NE(read.song, nullptr);
    fault.apply(*read.song);
    const Bytes kwz = PackModuleSong(*read.song, ModulePackOptions{}, read.report);
    const VerifyOutcome outcome = VerifyPackedModule(module.data(), static_cast<uint32_t>(module.size()), *read.song, kwz);
    EXPECT_FALSE(outcome.ok) << fault.field;
    ASSERT_FALSE(outcome.differences.named.empty()) << fault.field << ": " << outcome.failure;
    EXPECT_EQ(outcome.differences.named.front().rfind(fault.field, 0), 0u) << outcome.failure;
    EXPECT_NE(outcome.failure.find(fault.field), std::string::npos) << outcome.failure;
  }
}

TEST(VerifyPacked, PassesEveryCodecOnRealSongs) {
  for (const char *path : {kItSong, kXmSong}) {
    for (CodecChoice codec : {CodecChoice::kAuto, CodecChoice::kRaw, CodecChoice::kDelta, CodecChoice::kPredict,
                              CodecChoice::kVorbis}) {
      const Bytes module = ReadCorpusFile(path);
      ReadSong read(module);
      ASSERT_NE(read.song, nullptr);
      ModulePackOptions options;
      options.codec = codec;
      const Bytes kwz = PackModuleSong(*read.song, options, read.report);
      const VerifyOutcome outcome =
          VerifyPackedModule(module.data(), static_cast<uint32_t>(module.size()), *read.song, kwz);
      EXPECT_TRUE(outcome.ok) << path << " codec " << int(codec) << ": " << outcome.failure;
    }
  }
}

// Container version 4 keeps no file names and stores IT sample rates in a
// unit that rounds them; the packer reports both, so verify allows exactly
// those and still fails anything else.
TEST(VerifyPacked, AllowsWhatVersion4ReportsAndNothingElse) {
  const Bytes module = ReadCorpusFile("modules/test-dev_cases_it_OffsetWithInstr.it");
  ModulePackOptions v4;
  v4.version = 4;
  {
    ReadSong read(module);
    ASSERT_NE(read.song, nullptr);
    const Bytes kwz = PackModuleSong(*read.song, v4, read.report);
    ASSERT_FALSE(read.report.dropped.empty());  // the rounded rates are said
    const VerifyOutcome outcome =
        VerifyPackedModule(module.data(), static_cast<uint32_t>(module.size()), *read.song, kwz, v4.version);
    EXPECT_TRUE(outcome.ok) << outcome.failure;
  }
  ReadSong read(module);
  ASSERT_NE(read.song, nullptr);
  read.song->samples[0].loop_start ^= 2;
  const Bytes kwz = PackModuleSong(*read.song, v4, read.report);
  const VerifyOutcome outcome =
      VerifyPackedModule(module.data(), static_cast<uint32_t>(module.size()), *read.song, kwz, v4.version);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.failure.find("samples[0].loop_start"), std::string::npos) << outcome.failure;
}

// A KWZ file that does not decode fails the check instead of passing it.
TEST(VerifyPacked, FailsAFileThatDoesNotDecode) {
  const Bytes module = ReadCorpusFile(kXmSong);
  ReadSong read(module);
  ASSERT_NE(read.song, nullptr);
  Bytes kwz = PackModuleSong(*read.song, ModulePackOptions{}, read.report);
  kwz.resize(kwz.size() / 2);
  const VerifyOutcome outcome = VerifyPackedModule(module.data(), static_cast<uint32_t>(module.size()), *read.song, kwz);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.failure.empty());
}

}  // namespace
}  // namespace unkwz
