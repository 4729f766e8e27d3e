// SPDX-License-Identifier: Zlib
#include "seed_songs.h"

#include <algorithm>

#include "container/song.h"
#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
struct FormatName {
  ModuleFormat format;
  const char *name;
};

constexpr FormatName kFormats[] = {{ModuleFormat::kIt, "it"},
                                   {ModuleFormat::kXm, "xm"},
                                   {ModuleFormat::kS3m, "s3m"},
                                   {ModuleFormat::kMod, "mod"},
                                   {ModuleFormat::kMtm, "mtm"}};

// Short samples keep the files small; the loops are moved inside them so
// that the loop clamping still has real loops to look at.
constexpr uint32_t kSmallFrames = 40;
constexpr uint16_t kSmallRows = 16;

void Shrink(Song &song) {
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    SampleRecord &sample = song.samples[s];
    if (sample.channel_buffers[0] == nullptr) continue;
    const uint32_t frames = std::min(sample.length, kSmallFrames);
    std::vector<int16_t> ch0(frames);
    std::vector<int16_t> ch1(sample.channel_buffers[1] != nullptr ? frames : 0);
    for (uint32_t k = 0; k < frames; ++k) ch0[k] = ChannelValue(sample, 0, k);
    for (uint32_t k = 0; k < ch1.size(); ++k) ch1[k] = ChannelValue(sample, 1, k);
    SetSampleChannels(sample, ch0, ch1);
    sample.loop_start = std::min<uint32_t>(sample.loop_start, 8);
    sample.loop_end = std::min(sample.loop_end, frames);
  }
  // Formats with a row count of their own keep theirs; the others are cut.
  const ModuleFormat format = ChooseModuleFormat(song.header.flags);
  if (format == ModuleFormat::kIt || format == ModuleFormat::kXm) {
    for (uint32_t p = 0; p < song.header.num_patterns; ++p) song.pattern_rows[p] = kSmallRows;
  }
}

SeedFile Pack(Song *song, const PackOptions &options, std::string name) {
  SeedFile file{std::move(name), PackSong(*song, options)};
  FreeSong(song);
  return file;
}

PackOptions AllSamples(SampleCodec codec, uint32_t samples) {
  PackOptions options;
  options.codecs.assign(samples, codec);
  return options;
}

// Samples 1 and 2 take the Vorbis header pages of sample 0, which has the
// same channel count; a stereo sample keeps pages of its own.
PackOptions SharedVorbisHeaders(Song &song) {
  PackOptions options;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    SampleRecord &sample = song.samples[s];
    const bool stereo = sample.channel_buffers[1] != nullptr;
    if (s == 0 || stereo) {
      options.codecs.push_back(SampleCodec::kVorbis);
    } else {
      options.codecs.push_back(SampleCodec::kVorbisSharedHeader);
      sample.shared_header_source = static_cast<int16_t>(-static_cast<int32_t>(s));
    }
  }
  return options;
}

// Plugin slots at both ends of the table, a channel plugin table, parametered
// and fixed macros, and Z and SFx commands on the channels that were quiet.
void AddPluginsAndMacros(Song &song) {
  SongHeader &h = song.header;
  h.flags |= SONG_FLAG_PLUGINS;
  std::vector<uint8_t> plugin(64);
  for (size_t i = 0; i < plugin.size(); ++i) plugin[i] = static_cast<uint8_t>(i * 7 + 1);
  SetPluginSlot(song, 0, plugin);
  SetPluginSlot(song, 31, {1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<uint8_t> channel_plugins(4u * h.num_channels);
  for (size_t i = 0; i < channel_plugins.size(); i += 4) channel_plugins[i] = static_cast<uint8_t>(1 + i / 4 % 3);
  SetChannelPlugins(song, channel_plugins);
  for (uint32_t m = 0; m < 4; ++m) h.sfx_macros[m] = static_cast<uint8_t>(m + 1);
  h.fixed_macros[0] = 0x0102;
  h.fixed_macros[5] = 0x7F10;
  h.fixed_macros[127] = 0xFFFF;
  // Track 0 is the one the quiet channels share.
  SetTrack(song, 0, EncodeTrack({{{43, 0xF1}, {47, 0x20}}, {}, {{47, 0x90}}, {{43, 0xF3}}, {}, {{47, 0x05}}}));
}
}  // namespace

std::vector<SeedFile> ExampleFiles() {
  std::vector<SeedFile> files;
  for (const FormatName &f : kFormats) {
    files.push_back(Pack(MakeDemoSong(f.format), DemoPackOptions(f.format), std::string(f.name) + "-example"));
  }
  return files;
}

std::vector<SeedFile> SmallSeedFiles() {
  static const struct {
    SampleCodec codec;
    const char *name;
  } kCodecs[] = {{SampleCodec::kRaw, "raw"},     {SampleCodec::kDelta, "delta"}, {SampleCodec::kPredict, "predict"},
                 {SampleCodec::kVorbis, "vorbis"}, {SampleCodec::kMpeg, "mpeg"},   {SampleCodec::kOther, "other"}};
  std::vector<SeedFile> files;
  for (const FormatName &f : kFormats) {
    const std::string base = std::string(f.name) + "-small-";
    for (const auto &c : kCodecs) {
      Song *song = MakeDemoSong(f.format);
      Shrink(*song);
      files.push_back(Pack(song, AllSamples(c.codec, song->header.num_samples), base + c.name));
    }
    {
      Song *song = MakeDemoSong(f.format);
      Shrink(*song);
      const PackOptions options = SharedVorbisHeaders(*song);
      files.push_back(Pack(song, options, base + "vorbis-shared-header"));
    }
    {
      // Sample 2 stores nothing and takes the data of sample 0.
      Song *song = MakeDemoSong(f.format);
      Shrink(*song);
      song->samples[2].compressed_size = -2;
      files.push_back(Pack(song, DemoPackOptions(f.format), base + "shared-data"));
    }
    {
      Song *song = MakeDemoSong(f.format);
      Shrink(*song);
      PackOptions options = DemoPackOptions(f.format);
      options.version = 4;
      files.push_back(Pack(song, options, base + "version4"));
    }
    if (f.format == ModuleFormat::kIt || f.format == ModuleFormat::kXm) {
      Song *song = MakeDemoSong(f.format);
      Shrink(*song);
      AddPluginsAndMacros(*song);
      files.push_back(Pack(song, DemoPackOptions(f.format), base + "plugins-macros"));
    }
  }
  return files;
}

}  // namespace unkwz
