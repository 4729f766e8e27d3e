// SPDX-License-Identifier: Zlib
// Writes the files of the figures measured in other processes: songs for the
// peak-memory probe, and a folder of songs for the command line's batch mode.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "api/decode.h"
#include "container/parser.h"
#include "core/decode_context.h"
#include "fixtures.h"
#include "pack/packer.h"

using namespace unkwz;

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR BATCH_COUNT\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string batch = dir + "/batch";
  mkdir(dir.c_str(), 0755);
  mkdir(batch.c_str(), 0755);

  // The mixed song of the whole-decode figure, and each sample width alone.
  static const struct {
    const char *name;
    RawMix mix;
  } kSongs[] = {{"raw_mixed", RawMix::kMixed}, {"raw_16bit", RawMix::k16BitMono}, {"raw_8bit", RawMix::k8BitMono}};
  // Each with a small one of its kind, which the memory probe decodes first.
  for (const auto &entry : kSongs) {
    for (const uint64_t size : {uint64_t{48} << 20, uint64_t{64} << 10}) {
      Song *song = MakeRawSampleSong(size, entry.mix);
      WriteFileOrDie(dir + "/" + entry.name + (size < 1000000 ? "_small" : "") + ".kwz", PackRaw(*song));
      FreeSong(song);
    }
  }
  // 8-bit data coded with the delta code, whose decoder writes the bytes the
  // song holds: the input is small and the held data the size of the output.
  for (const uint64_t size : {uint64_t{48} << 20, uint64_t{64} << 10}) {
    Song *song = MakeRawSampleSong(size, RawMix::k8BitMono);
    PackOptions options;
    options.codecs.assign(song->header.num_samples, SampleCodec::kDelta);
    WriteFileOrDie(dir + "/delta_8bit" + (size < 1000000 ? "_small" : "") + ".kwz", PackSong(*song, options));
    FreeSong(song);
  }

  // The sample values of the other encoder's delta-coded song, every sample
  // in order as one stream of 16-bit little-endian values (those of 8-bit
  // samples sign-extended), which the lossless figure encodes with flac for
  // its peer.
  {
    const std::vector<uint8_t> file = ReadBenchData("samples-delta.xm.kwz");
    DecodeContext ctx{};
    ctx.input = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
    Song *song = nullptr;
    if (ParseSong(ctx, &song) != Status::kOk) {
      std::fprintf(stderr, "samples-delta.xm.kwz does not parse\n");
      return 1;
    }
    std::vector<uint8_t> values;
    for (uint32_t s = 0; s < song->header.num_samples; ++s) {
      const SampleRecord &sample = song->samples[s];
      for (uint32_t c = 0; c < 2; ++c) {
        if (sample.channel_buffers[c] == nullptr) continue;
        for (uint32_t k = 0; k < sample.length; ++k) {
          const bool sixteen_bit = (sample.flags & SMP_FLAG_16BIT) != 0;
          const int16_t value = ChannelValue(sample, c, k);
          const uint16_t v = static_cast<uint16_t>(sixteen_bit ? value : value >> 8);
          values.push_back(static_cast<uint8_t>(v & 0xFF));
          values.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
    }
    FreeSong(song);
    WriteFileOrDie(dir + "/delta_values.raw", values);
  }

  const std::vector<std::vector<uint8_t>> files = MakeBatchFiles(static_cast<uint32_t>(std::stoul(argv[2])));
  for (size_t i = 0; i < files.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%03zu.kwz", i);
    WriteFileOrDie(batch + name, files[i]);
  }
  return 0;
}
