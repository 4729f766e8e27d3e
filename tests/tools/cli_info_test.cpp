// SPDX-License-Identifier: Zlib
// unkwz --info and --json: what is inside a file, checked against the song
// it was packed from.
#include <gtest/gtest.h>

#include <memory>

#include "core/heap.h"
#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "tools/cli_harness.h"
#include "tools/mini_json.h"

namespace unkwz {
namespace {
using SongPtr = std::unique_ptr<Song, void (*)(Song *)>;

// The song comes from MakeDemoSong and goes back through FreeSong, so the deleter frees it even
// when a failed ASSERT leaves the test early.
SongPtr Demo(ModuleFormat format) { return SongPtr(MakeDemoSong(format), FreeSong); }

// EXPECT is used because an ASSERT can only return from a void function. After a parse error the
// caller therefore goes on with whatever `value` holds, and the message shows the parser's error
// and the whole text.
Json ParsedOrFail(const std::string &text) {
  Json value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error)) << error << "\n" << text;
  return value;
}

// The word that "storage" should hold in --json for a sample packed with `codec`. Both MPEG codecs
// give "mpeg", as the output does not tell them apart here. "shared" is missing because it comes
// from a sample's compressed_size, not from its codec.
const char *StorageName(SampleCodec codec) {
  switch (codec) {
    case SampleCodec::kRaw: return "raw";
    case SampleCodec::kDelta: return "delta";
    case SampleCodec::kPredict: return "prediction";
    case SampleCodec::kVorbis: return "vorbis";
    case SampleCodec::kVorbisSharedHeader: return "vorbis-shared-headers";
    case SampleCodec::kMpeg:
    case SampleCodec::kMpegAudio: return "mpeg";
    case SampleCodec::kOther: return "other";
  }
  // Reached only by a value outside the cases above; the empty text then fails the comparison in
  // the test.
  return "";
}

TEST(CliInfo, JsonDescribesTheSongThatWasPacked) {
  SongPtr song = Demo(ModuleFormat::kIt);
  PackOptions options;
  // Codec s belongs to sample s, and the loop below looks up the expected storage by the same
  // index.
  options.codecs = {SampleCodec::kRaw, SampleCodec::kDelta, SampleCodec::kPredict, SampleCodec::kMpeg};
  // The copy is taken before packing, so the expected values are those of the song as it was
  // before PackSong had it.
  SongPtr packed_from(CopySong(*song), FreeSong);
  const std::vector<uint8_t> kwz = PackSong(*song, options);

  ScratchDir dir;
  WriteBytes(dir / "demo.kwz", kwz);
  const CliRun run = RunUnkwz({"--json", "demo.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.back(), '\n');
  // The first newline has to be the last character, which rules out a second line.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one object, one line";
  const Json info = ParsedOrFail(run.out);

  const SongHeader &h = packed_from->header;
  EXPECT_EQ(info["file"].text, "demo.kwz");
  // Only the name a conversion would use; the folder listing at the end shows that no such file
  // was made.
  EXPECT_EQ(info["output"].text, "demo.it");
  EXPECT_EQ(info["kwz_version"].number, 5);
  EXPECT_EQ(info["format"].text, "IT");
  EXPECT_EQ(info["name"].text, packed_from->name);
  EXPECT_EQ(info["channels"].number, h.num_channels);
  EXPECT_EQ(info["orders"].number, h.num_orders);
  EXPECT_EQ(info["patterns"].number, h.num_patterns);
  EXPECT_EQ(info["tracks"].number, h.num_tracks);
  EXPECT_EQ(info["instruments"].number, h.num_instruments);
  // Stops here on a wrong count, since the loop indexes the array up to num_samples.
  ASSERT_EQ(info["samples"].items.size(), h.num_samples);
  for (uint32_t s = 0; s < h.num_samples; ++s) {
    SCOPED_TRACE(s);
    const SampleRecord &expected = packed_from->samples[s];
    const Json &sample = info["samples"][s];
    // Samples are numbered from 1 in the output, so array entry 0 says 1.
    EXPECT_EQ(sample["number"].number, s + 1);
    EXPECT_EQ(sample["name"].text, expected.name);
    EXPECT_EQ(sample["length"].number, expected.length);
    EXPECT_EQ(sample["loop"]["start"].number, expected.loop_start);
    EXPECT_EQ(sample["loop"]["end"].number, expected.loop_end);
    EXPECT_EQ(sample["loop"]["on"].boolean, (expected.flags & SMP_FLAG_LOOP) != 0);
    EXPECT_EQ(sample["loop"]["pingpong"].boolean, (expected.flags & SMP_FLAG_PINGPONG) != 0);
    EXPECT_EQ(sample["bits"].number, expected.flags & SMP_FLAG_16BIT ? 16 : 8);
    // A second channel buffer is what makes a sample stereo.
    EXPECT_EQ(sample["channels"].number, expected.channel_buffers[1] != nullptr ? 2 : 1);
    EXPECT_EQ(sample["storage"].text, StorageName(options.codecs[s]));
  }
  // The demo tune's pad: a looped ping-pong 16-bit stereo sample, as it was made.
  EXPECT_TRUE(info["samples"][3]["loop"]["pingpong"].boolean);
  EXPECT_EQ(info["samples"][3]["channels"].number, 2);
  EXPECT_EQ(info["samples"][3]["bits"].number, 16);
  // A raw sample stores its frames at a byte each: the lead is 8-bit mono.
  EXPECT_EQ(info["samples"][0]["stored_bytes"].number, packed_from->samples[0].length);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"demo.kwz"}) << "--info wrote a file";
}

// Packs one sample with its own Vorbis headers, one that borrows them, one that borrows another's
// data and one in another codec, then checks both the JSON and the text form.
TEST(CliInfo, SharedDataAndSharedHeadersNameTheirSource) {
  SongPtr song = Demo(ModuleFormat::kIt);
  PackOptions options;
  options.codecs = {SampleCodec::kVorbis, SampleCodec::kVorbisSharedHeader, SampleCodec::kRaw, SampleCodec::kOther};
  song->samples[1].shared_header_source = -1;  // the headers of sample 1 (counted from 1)
  // Both references lead to sample 1 but are written differently, -1 for headers and -2 for data.
  // They must be set before PackSong to reach the file.
  song->samples[2].compressed_size = -2;       // the data of sample 1
  const std::vector<uint8_t> kwz = PackSong(*song, options);

  ScratchDir dir;
  WriteBytes(dir / "shared.kwz", kwz);
  const CliRun run = RunUnkwz({"--json", "shared.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Held by value, because the parsed document is a temporary that is gone after this statement.
  const Json samples = ParsedOrFail(run.out)["samples"];
  EXPECT_EQ(samples[0]["storage"].text, "vorbis");
  EXPECT_EQ(samples[1]["storage"].text, "vorbis-shared-headers");
  EXPECT_EQ(samples[1]["headers_from"].number, 1);
  // The reference wins over the kRaw codec chosen for this sample, so it is not "raw".
  EXPECT_EQ(samples[2]["storage"].text, "shared");
  EXPECT_EQ(samples[2]["shared_with"].number, 1);
  // The bytes are counted for sample 1 alone.
  EXPECT_EQ(samples[2]["stored_bytes"].number, 0);
  EXPECT_EQ(samples[3]["storage"].text, "other");

  const CliRun text = RunUnkwz({"--info", "shared.kwz"}, dir.path());
  EXPECT_NE(text.out.find(", Vorbis, headers shared with sample 1\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(", shares the data of sample 1\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(", other codec (written as silence)\n"), std::string::npos) << text.out;
}

TEST(CliInfo, TextNamesEveryCount) {
  SongPtr song = Demo(ModuleFormat::kMod);
  SongPtr packed_from(CopySong(*song), FreeSong);
  const std::vector<uint8_t> kwz = PackSong(*song, PackOptions{});  // every sample raw
  ScratchDir dir;
  WriteBytes(dir / "tune.kwz", kwz);
  const CliRun run = RunUnkwz({"-i", "tune.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const SongHeader &h = packed_from->header;
  // The whole text is built and compared exactly, so a change of order, wording or column spacing
  // in the program must be made here too.
  std::string expected = "tune.kwz: KWZ version 5, MOD (Amiga MOD), becomes tune.mod\n";
  expected += "  name:        \"" + std::string(packed_from->name) + "\"\n";
  expected += "  channels:    " + std::to_string(h.num_channels) + "\n";
  expected += "  orders:      " + std::to_string(h.num_orders) + "\n";
  expected += "  patterns:    " + std::to_string(h.num_patterns) + "\n";
  expected += "  tracks:      " + std::to_string(h.num_tracks) + "\n";
  expected += "  instruments: 0\n";
  expected += "  samples:     " + std::to_string(h.num_samples) + "\n";
  for (uint32_t s = 0; s < h.num_samples; ++s) {
    const SampleRecord &r = packed_from->samples[s];
    // MOD samples are 8-bit mono with a plain loop.
    const bool loop = (r.flags & SMP_FLAG_LOOP) != 0;
    // A looped sample "x" of 64 frames would give: sample 1: "x", 64 frames, 8-bit mono, loop 0-64
    // on, raw. The range is printed even when the loop is off.
    expected += "  sample " + std::to_string(s + 1) + ": \"" + r.name + "\", " + std::to_string(r.length) +
                " frames, 8-bit mono, loop " + std::to_string(r.loop_start) + "-" + std::to_string(r.loop_end) +
                (loop ? " on" : " off") + ", raw\n";
  }
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

TEST(CliInfo, UntrustedNamesAreEscapedAndNeverNameTheOutput) {
  SongPtr song = Demo(ModuleFormat::kIt);
  // Holds a path, a control byte, a quote, a backslash and DEL. The byte e9 would start a
  // three-byte UTF-8 sequence, but 7f cannot continue it, so it is not valid UTF-8.
  const std::string hostile_song = "../../evil\x01\"\\\xe9\x7f";
  const std::string hostile_sample = "line\nbreak\x1b[2J";
  // The old name is freed before its pointer is overwritten, or it would leak.
  HeapFree(song->name);
  song->name = CopyText(hostile_song.c_str());
  HeapFree(song->samples[0].name);
  song->samples[0].name = CopyText(hostile_sample.c_str());
  const std::vector<uint8_t> kwz = PackSong(*song, PackOptions{});

  ScratchDir dir;
  WriteBytes(dir / "plain.kwz", kwz);
  const CliRun json = RunUnkwz({"--json", "plain.kwz"}, dir.path());
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // Control bytes travel as \u00XX, a byte that is not UTF-8 as \udcXX
  // (DEL needs no escape in JSON), and all read back unchanged.
  EXPECT_NE(json.out.find("\"name\":\"../../evil\\u0001\\\"\\\\\\udce9\x7f\""), std::string::npos) << json.out;
  const Json info = ParsedOrFail(json.out);
  // The escape carries the byte in its low eight bits, 0xdc00 + 0xe9 = 0xdce9, and the parser must
  // turn it back into e9 for this to match.
  EXPECT_EQ(info["name"].text, hostile_song);
  EXPECT_EQ(info["samples"][0]["name"].text, hostile_sample);

  const CliRun text = RunUnkwz({"-i", "plain.kwz"}, dir.path());
  // Unlike JSON, the text form writes DEL and e9 as \xNN too. A newline becomes \x0a, which keeps
  // a sample on one line.
  EXPECT_NE(text.out.find("  name:        \"../../evil\\x01\\\"\\\\\\xe9\\x7f\"\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  sample 1: \"line\\x0abreak\\x1b[2J\", "), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << "a terminal escape got through";

  // The module is named from the file name alone.
  const CliRun convert = RunUnkwz({"plain.kwz"}, dir.path());
  EXPECT_EQ(convert.exit_code, 0) << convert.err;
  // Had the song's name been used, the module would have gone two folders up and plain.it would be
  // missing here.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"plain.it", "plain.kwz"}));
}

TEST(CliInfo, EveryFileIsDescribedAndFailuresAreSaid) {
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kMod));
  // Just the magic and a version byte of 9, the number the error message quotes.
  WriteBytes(dir / "bad.kwz", {'K', 'W', 'Z', 9});
  WriteBytes(dir / "b.kwz", DemoKwz(ModuleFormat::kXm));
  const CliRun run = RunUnkwz({"--json", "a.kwz", "bad.kwz", "b.kwz"}, dir.path());
  // One failed file sets the exit code, although the other two are described.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "unkwz: bad.kwz: KWZ version 9 is newer than this program knows (it reads versions 0 to 5)\n");
  // One record a file, in order; the failed one says why, so that scripts
  // need not read standard error.
  std::vector<std::string> lines;
  // Each piece keeps its newline, and text after the last newline is dropped. For "a\nb\n" the
  // pieces start at 0 and 2; the search from 4 finds nothing and ends the loop.
  for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(run.out.substr(at, end + 1 - at));
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(ParsedOrFail(lines[0])["format"].text, "MOD");
  EXPECT_EQ(ParsedOrFail(lines[1])["file"].text, "bad.kwz");
  // The same reason as on standard error, without the program and file name in front.
  EXPECT_EQ(ParsedOrFail(lines[1])["error"].text,
            "KWZ version 9 is newer than this program knows (it reads versions 0 to 5)");
  // The file after the failed one is still read.
  EXPECT_EQ(ParsedOrFail(lines[2])["format"].text, "XM");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.kwz", "b.kwz", "bad.kwz"}));
}
}  // namespace

}  // namespace unkwz
