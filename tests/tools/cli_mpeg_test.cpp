// SPDX-License-Identifier: Zlib
// unkwz and MPEG samples: decoded by default, silence with --mpeg=silence or
// where libmpg123 cannot be loaded, and --info/--json say which it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pack/demo_song.h"
#include "pack/mpeg_encode.h"
#include "pack/packer.h"
#include "samples/mpeg_audio.h"
#include "tools/cli_harness.h"
#include "tools/mini_json.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// The demo IT tune with samples 1, 2 and 4 as MPEG audio and sample 3 as a
// block of MPEG frame headers with no sound behind them.
std::vector<uint8_t> MpegKwz() {
  std::unique_ptr<Song, void (*)(Song *)> song(MakeDemoSong(ModuleFormat::kIt), FreeSong);
  PackOptions options = DemoPackOptions(ModuleFormat::kIt);
  options.codecs = {SampleCodec::kMpegAudio, SampleCodec::kMpegAudio, SampleCodec::kMpeg, SampleCodec::kMpegAudio};
  return PackSong(*song, options);
}

Json Parsed(const std::string &text) {
  Json value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error)) << error << "\n" << text;
  return value;
}

#ifndef _WIN32
// Runs unkwz with LD_LIBRARY_PATH naming a folder whose libmpg123.so.0 has
// none of libmpg123's functions: the loader finds it first and gives up.
CliRun RunWithoutLibmpg123(const std::vector<std::string> &args, const std::string &cwd) {
  const char *old = std::getenv("LD_LIBRARY_PATH");
  const std::string saved = old != nullptr ? old : "";
  setenv("LD_LIBRARY_PATH", UNKWZ_FAKE_MPG123_DIR, 1);
  CliRun run = RunUnkwz(args, cwd);
  if (old != nullptr) {
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  } else {
    unsetenv("LD_LIBRARY_PATH");
  }
  return run;
}
#endif

class CliMpeg : public testing::Test {
 protected:
  void SetUp() override {
    if (!MpegEncoderAvailable()) GTEST_SKIP() << "built without libmp3lame";
    ASSERT_NE(Mpg123(), nullptr) << "libmpg123.so.0 cannot be loaded";
    kwz_ = MpegKwz();
    WriteBytes(dir_ / "song.kwz", kwz_);
  }
  ScratchDir dir_;
  std::vector<uint8_t> kwz_;
};

TEST_F(CliMpeg, DecodesByDefaultAndKeepsSilenceOnRequest) {
  const CliRun decoded = RunUnkwz({"-c", "song.kwz"}, dir_.path());
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_EQ(decoded.out, AsString(LibraryModule(kwz_, UNKWZ_DECODE_MPEG)));
  EXPECT_NE(decoded.out, AsString(LibraryModule(kwz_, 0)));

  const CliRun silent = RunUnkwz({"-c", "--mpeg=silence", "song.kwz"}, dir_.path());
  ASSERT_EQ(silent.exit_code, 0) << silent.err;
  EXPECT_EQ(silent.out, AsString(LibraryModule(kwz_, 0)));
  const CliRun explicit_decode = RunUnkwz({"-c", "--mpeg", "decode", "song.kwz"}, dir_.path());
  EXPECT_EQ(explicit_decode.out, decoded.out);

  const CliRun wrong = RunUnkwz({"--mpeg=mute", "song.kwz"}, dir_.path());
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.err.find("'--mpeg' takes 'decode' or 'silence', not 'mute'"), std::string::npos) << wrong.err;
  const CliRun losing = RunUnkwz({"--rm", "--mpeg=silence", "song.kwz"}, dir_.path());
  EXPECT_EQ(losing.exit_code, 2);
  EXPECT_TRUE(Exists(dir_ / "song.kwz"));
}

TEST_F(CliMpeg, InfoSaysWhichSamplesAreMpegAndWhetherTheyDecode) {
  const Json samples = Parsed(RunUnkwz({"--json", "song.kwz"}, dir_.path()).out)["samples"];
  ASSERT_EQ(samples.items.size(), 4u);
  for (size_t s : {0, 1, 3}) {
    EXPECT_EQ(samples[s]["storage"].text, "mpeg") << s;
    EXPECT_TRUE(samples[s]["decoded"].boolean) << s;
  }
  EXPECT_EQ(samples[2]["storage"].text, "mpeg");
  EXPECT_FALSE(samples[2]["decoded"].boolean);
  EXPECT_EQ(samples[2]["silence_reason"].text, "no MPEG audio found in the block");

  const Json silenced = Parsed(RunUnkwz({"--json", "--mpeg=silence", "song.kwz"}, dir_.path()).out)["samples"];
  EXPECT_FALSE(silenced[0]["decoded"].boolean);
  EXPECT_EQ(silenced[0]["silence_reason"].text, "--mpeg=silence");

  const std::string text = RunUnkwz({"--info", "song.kwz"}, dir_.path()).out;
  EXPECT_NE(text.find(", MPEG (decoded)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(", MPEG (written as silence: no MPEG audio found in the block)\n"), std::string::npos) << text;
}

// Without libmpg123 the conversion still succeeds, with the MPEG samples
// silent, but it says so, and --rm keeps the input: it is the only copy of
// those sounds.
TEST_F(CliMpeg, WithoutLibmpg123TheSamplesAreSilentAndInfoSaysWhy) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows looks for a DLL next to the program first, so no stand-in libmpg123 can be put before the real one";
#else
  const CliRun run = RunWithoutLibmpg123({"-c", "song.kwz"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, AsString(LibraryModule(kwz_, 0)));
  EXPECT_NE(run.err.find("libmpg123 cannot be loaded: MPEG samples were written as silence"), std::string::npos)
      << run.err;
  const CliRun removing = RunWithoutLibmpg123({"--rm", "song.kwz"}, dir_.path());
  ASSERT_EQ(removing.exit_code, 0) << removing.err;
  EXPECT_NE(removing.err.find("(the input is kept)"), std::string::npos) << removing.err;
  EXPECT_TRUE(Exists(dir_ / "song.kwz"));
  EXPECT_TRUE(Exists(dir_ / "song.it"));
  const Json samples = Parsed(RunWithoutLibmpg123({"--json", "song.kwz"}, dir_.path()).out)["samples"];
  EXPECT_FALSE(samples[0]["decoded"].boolean);
  EXPECT_EQ(samples[0]["silence_reason"].text, "libmpg123 cannot be loaded");
#endif
}

}  // namespace
}  // namespace unkwz
