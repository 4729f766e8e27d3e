// SPDX-License-Identifier: Zlib
#include "tiny_songs.h"

#include <cstdint>

#include "container/song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"

namespace unkwz {
namespace {
// Builds one small song in memory for each format, packs it into file bytes and hands the results
// to the tests that sweep or decode them. TinyFiles calls TinyFile once per format; the format
// flags, the instrument switch and the version decide what differs, and the tracks, orders and
// sample shapes stay the same. The song lives only inside TinyFile, which frees it after packing,
// so callers hold just a name and bytes.
constexpr uint32_t kFrames = 12;

std::vector<int16_t> Ramp(int16_t step) {
  std::vector<int16_t> v(kFrames);
  // The shift leaves the low byte zero: step 3 gives 0, 768, 1536 and so on. A negative step wraps
  // in unsigned arithmetic and the cast brings the sign back, so step -3 ends at -8448.
  for (uint32_t i = 0; i < kFrames; ++i) v[i] = static_cast<int16_t>((i * step) << 8);
  return v;
}

SeedFile TinyFile(const char *name, uint32_t format_flags, bool instruments, uint8_t version) {
  SongHeader header{};
  header.num_channels = 4;
  header.num_orders = 3;
  header.num_patterns = 2;
  header.num_tracks = 3;
  header.num_instruments = instruments ? 1 : 0;
  header.num_samples = 5;
  header.initial_speed = 6;
  header.initial_tempo = 125;
  header.flags = format_flags;
  header.global_volume = 64;
  for (uint32_t c = 0; c < kHeaderChannels; ++c) {
    header.channel_volume[c] = 64;
    header.channel_pan[c] = c % 2 ? 0xD0 : 0x30;
  }
  Song *song = MakeSong(header);
  song->name = CopyText("tiny");
  song->message = CopyText("hi\r");
  song->order_list[0] = 0;
  song->order_list[1] = 1;
  song->order_list[2] = 0;
  song->pattern_rows[0] = 8;
  song->pattern_rows[1] = 4;
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack({{{1, 48}, {2, 0}}, {}, {{4, 0x03}}, {{1, 50}, {2, 1}, {15, 0x20}}}));
  SetTrack(*song, 2, EncodeTrack({{{1, 36}, {2, 2}, {12, 0x40}}, {{1, 36}, {2, 2}, {12, 0x40}}, {}, {{1, 254}}}));
  // Two patterns of four channels take eight entries. Track 0, the empty one, fills five of them
  // and track 2 is used twice.
  const uint16_t tracks[8] = {1, 2, 0, 0, 0, 0, 2, 0};
  for (uint32_t i = 0; i < 8; ++i) song->pattern_tracks[i] = tracks[i];
  if (instruments) {
    InstrumentRecord &ins = song->instruments[0];
    ins.name = CopyText("ins");
    // The modulo keeps each entry within the five samples: entry 7 becomes {7, 2}.
    for (uint32_t k = 0; k < kSampleMapEntries; ++k) ins.sample_map[k] = {static_cast<uint16_t>(k), static_cast<uint16_t>(k % 5)};
    ins.volume_envelope.flags = ENV_FLAG_ENABLED;
    ins.volume_envelope.node_count = 2;
    ins.volume_envelope.nodes[1] = {8, 32};
    ins.global_volume = 64;
    ins.panning = -1;
  }
  // Indexed by sample, as is the codec list below; both must keep five entries in step with
  // num_samples.
  static const uint16_t kWidth[] = {0, SMP_FLAG_16BIT, SMP_FLAG_16BIT, 0, 0};
  for (uint32_t s = 0; s < 5; ++s) {
    SampleRecord &sample = song->samples[s];
    SetSampleChannels(sample, Ramp(static_cast<int16_t>(s + 1)), s == 2 ? Ramp(-3) : std::vector<int16_t>{});
    sample.flags = static_cast<uint16_t>(kWidth[s] | (s == 2 ? SMP_FLAG_STEREO : 0) | (s == 0 ? SMP_FLAG_LOOP : 0));
    sample.loop_start = 2;
    sample.loop_end = 10;
    sample.volume = 48;
    sample.panning = -1;
    sample.global_volume = instruments ? 1 : 64;
    sample.frequency = (format_flags & (SONG_FLAG_IT | SONG_FLAG_S3M)) ? 8363 : 0x80;
    sample.name = CopyText(s % 2 ? "s" : nullptr);
  }
  song->samples[3].compressed_size = -1;  // the data of sample 2
  PackOptions options;
  options.version = version;
  options.codecs = {SampleCodec::kDelta, SampleCodec::kPredict, SampleCodec::kRaw, SampleCodec::kRaw, SampleCodec::kMpeg};
  SeedFile file{name, PackSong(*song, options)};
  FreeSong(song);
  return file;
}
}  // namespace

// Names must stay distinct once the sweep turns '-' into '_' for its test names.
std::vector<SeedFile> TinyFiles() {
  return {TinyFile("tiny-it", SONG_FLAG_IT | SONG_FLAG_INSTRUMENT_MODE | SONG_FLAG_LINEAR_SLIDES, true, 5),
          TinyFile("tiny-it-version4", SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES, false, 4),
          TinyFile("tiny-xm", SONG_FLAG_LINEAR_SLIDES, true, 5),
          TinyFile("tiny-s3m", SONG_FLAG_S3M, false, 5),
          TinyFile("tiny-mod", SONG_FLAG_MOD, false, 5),
          TinyFile("tiny-mtm", SONG_FLAG_MTM, false, 5)};
}

}  // namespace unkwz
