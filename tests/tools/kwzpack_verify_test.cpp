// SPDX-License-Identifier: Zlib
// kwzpack's verify pass as the command line chooses it: on with --verify,
// by default for a folder (-r), off with --no-verify and for single files;
// -v says for each file that it was verified.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/corpus_files.h"
#include "tools/cli_harness.h"

namespace unkwz {
namespace {
constexpr char kVerified[] = "verified: the KWZ file gives the song back";

TEST(KwzpackVerify, OnWhereAskedAndForFoldersByDefault) {
  struct Case {
    std::vector<std::string> args;
    bool verified;
  };
  const Case cases[] = {
      {{"-v", "-o", "one.kwz", "in/song.xm"}, false},
      {{"-v", "--verify", "-o", "two.kwz", "in/song.xm"}, true},
      {{"-v", "-r", "-d", "batch", "in"}, true},
      {{"-v", "-r", "--no-verify", "-d", "unverified", "in"}, false},
      {{"-v", "--no-verify", "--verify", "-o", "last.kwz", "in/song.xm"}, true},  // the last one counts
  };
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
  WriteBytes(dir / "in/song.xm", ReadCorpusFile("modules/test-dev_data_m_JUHO_-_Ihana_paiva.xm"));
  WriteBytes(dir / "in/tune.it", ReadCorpusFile("modules/test-dev_data_m_another_life.it"));
  for (const Case &c : cases) {
    const CliRun run = RunPacker(c.args, dir.path());
    std::string shown;
    for (const std::string &arg : c.args) shown += " " + arg;
    EXPECT_EQ(run.exit_code, 0) << "kwzpack" << shown << ":\n" << run.err;
    size_t said = 0;
    for (size_t at = run.err.find(kVerified); at != std::string::npos; at = run.err.find(kVerified, at + 1)) ++said;
    const size_t files = c.args[1] == "-r" ? 2 : 1;
    EXPECT_EQ(said, c.verified ? files : 0) << "kwzpack" << shown << ":\n" << run.err;
  }
}

}  // namespace
}  // namespace unkwz
