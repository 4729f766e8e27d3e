// unkwz --info and --json: what is inside a file, checked against the song
// it was packed from.
#include <gtest/gtest.h>

#include <memory>

#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "tools/cli_harness.h"
#include "tools/mini_json.h"

namespace {
using SongPtr = std::unique_ptr<Song, void (*)(Song *)>;

SongPtr Demo(ModuleFormat format) { return SongPtr(MakeDemoSong(format), FreeSong); }

Json ParsedOrFail(const std::string &text) {
  Json value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error)) << error << "\n" << text;
  return value;
}

const char *StorageName(SampleCodec codec) {
  switch (codec) {
    case SampleCodec::kRaw: return "raw";
    case SampleCodec::kDelta: return "delta";
    case SampleCodec::kPredict: return "prediction";
    case SampleCodec::kVorbis: return "vorbis";
    case SampleCodec::kVorbisSharedHeader: return "vorbis-shared-headers";
    case SampleCodec::kMpeg: return "mpeg";
    case SampleCodec::kOther: return "other";
  }
  return "";
}

TEST(CliInfo, JsonDescribesTheSongThatWasPacked) {
  SongPtr song = Demo(ModuleFormat::kIt);
  PackOptions options;
  options.codecs = {SampleCodec::kRaw, SampleCodec::kDelta, SampleCodec::kPredict, SampleCodec::kMpeg};
  SongPtr packed_from(CopySong(*song), FreeSong);
  const std::vector<uint8_t> kwz = PackSong(*song, options);

  ScratchDir dir;
  WriteBytes(dir / "demo.kwz", kwz);
  const CliRun run = RunUnkwz({"--json", "demo.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.back(), '\n');
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one object, one line";
  const Json info = ParsedOrFail(run.out);

  const SongHeader &h = packed_from->header;
  EXPECT_EQ(info["file"].text, "demo.kwz");
  EXPECT_EQ(info["output"].text, "demo.it");
  EXPECT_EQ(info["kwz_version"].number, 5);
  EXPECT_EQ(info["format"].text, "IT");
  EXPECT_EQ(info["name"].text, packed_from->name);
  EXPECT_EQ(info["channels"].number, h.num_channels);
  EXPECT_EQ(info["orders"].number, h.num_orders);
  EXPECT_EQ(info["patterns"].number, h.num_patterns);
  EXPECT_EQ(info["tracks"].number, h.num_tracks);
  EXPECT_EQ(info["instruments"].number, h.num_instruments);
  ASSERT_EQ(info["samples"].items.size(), h.num_samples);
  for (uint32_t s = 0; s < h.num_samples; ++s) {
    SCOPED_TRACE(s);
    const SampleRecord &expected = packed_from->samples[s];
    const Json &sample = info["samples"][s];
    EXPECT_EQ(sample["number"].number, s + 1);
    EXPECT_EQ(sample["name"].text, expected.name);
    EXPECT_EQ(sample["length"].number, expected.length);
    EXPECT_EQ(sample["loop"]["start"].number, expected.loop_start);
    EXPECT_EQ(sample["loop"]["end"].number, expected.loop_end);
    EXPECT_EQ(sample["loop"]["on"].boolean, (expected.flags & SMP_FLAG_LOOP) != 0);
    EXPECT_EQ(sample["loop"]["pingpong"].boolean, (expected.flags & SMP_FLAG_PINGPONG) != 0);
    EXPECT_EQ(sample["bits"].number, expected.flags & SMP_FLAG_16BIT ? 16 : 8);
    EXPECT_EQ(sample["channels"].number, expected.channel_buffers[1] != nullptr ? 2 : 1);
    EXPECT_EQ(sample["storage"].text, StorageName(options.codecs[s]));
  }
  // The demo tune's pad: a looped ping-pong 16-bit stereo sample, as it was made.
  EXPECT_EQ(info["samples"][3]["loop"]["pingpong"].boolean, true);
  EXPECT_EQ(info["samples"][3]["channels"].number, 2);
  EXPECT_EQ(info["samples"][3]["bits"].number, 16);
  EXPECT_EQ(info["samples"][0]["stored_bytes"].number, expected_raw_size(packed_from->samples[0]));
}
}  // namespace
