// SPDX-License-Identifier: Zlib
// The real kwzpack program: files in a scratch folder, its exit status, its
// standard output and its standard error.
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <xmp.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/mpeg_encode.h"
#include "samples/mpeg_audio.h"
#include "samples/mpeg_signal.h"

#include "support/corpus_files.h"
#include "support/decode_helpers.h"
#include "tools/cli_harness.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

struct PackRun {
  int exit_code = -1;
  std::string out, err;
};

std::string Slurp(const std::string &path) { return AsString(ReadBytes(path)); }

// Runs kwzpack in `cwd` with standard input from `stdin_path` (or none).
PackRun RunKwzpack(const std::vector<std::string> &args, const std::string &cwd, const std::string &stdin_path = "") {
#ifdef _WIN32
  // No fork: the harness starts the program with its standard streams as pipes.
  const CliRun started = RunPacker(args, cwd, stdin_path.empty() ? "" : Slurp(stdin_path));
  return PackRun{started.exit_code, started.out, started.err};
#else
  const std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
#ifdef UNKWZ_CLI_LAUNCHER
    std::vector<std::string> strings = {UNKWZ_CLI_LAUNCHER, KWZPACK_CLI_PATH};
#else
    std::vector<std::string> strings = {KWZPACK_CLI_PATH};
#endif
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  PackRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return run;
#endif
}

class Kwzpack : public testing::Test {
 protected:
  void Put(const std::string &corpus_name, const std::string &as) {
    WriteBytes(dir_ / as, ReadCorpusFile("modules/" + corpus_name));
  }
  ScratchDir dir_;
};

// A song KWZ holds whole (nothing to report), and one with a muted channel.
constexpr const char *kSong = "test-dev_cases_xm_Pickup.xm";
constexpr const char *kMutedChannel = "test-dev_data_storlek_16.it";

TEST_F(Kwzpack, PacksAModuleNextToIt) {
  Put(kSong, "song.xm");
  const PackRun run = RunKwzpack({"song.xm"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(Exists(dir_ / "song.xm.kwz"));
  const Bytes kwz = ReadBytes(dir_ / "song.xm.kwz");
  EXPECT_EQ(std::string(kwz.begin(), kwz.begin() + 3), "KWZ");
  EXPECT_EQ(kwz[3], 5);
  EXPECT_EQ(DecodeWithLibrary(kwz).result, 0);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"song.xm", "song.xm.kwz"}));  // no temporary file left
}

TEST_F(Kwzpack, KeepsAnExistingFileUnlessForced) {
  Put(kSong, "song.xm");
  WriteBytes(dir_ / "song.xm.kwz", {'o', 'l', 'd'});
  const PackRun refused = RunKwzpack({"song.xm"}, dir_.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("song.xm.kwz exists"), std::string::npos) << refused.err;
  EXPECT_EQ(Slurp(dir_ / "song.xm.kwz"), "old");
  // -n skips it, so that an interrupted batch resumes where it stopped.
  const PackRun skipped = RunKwzpack({"-n", "song.xm"}, dir_.path());
  EXPECT_EQ(skipped.exit_code, 0) << skipped.err;
  EXPECT_EQ(Slurp(dir_ / "song.xm.kwz"), "old");
  const PackRun forced = RunKwzpack({"-f", "song.xm"}, dir_.path());
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(DecodeWithLibrary(ReadBytes(dir_ / "song.xm.kwz")).result, 0);
}

TEST_F(Kwzpack, OutputChoices) {
  Put(kSong, "song.xm");
  EXPECT_EQ(RunKwzpack({"-o", "named.kwz", "song.xm"}, dir_.path()).exit_code, 0);
  const Bytes named = ReadBytes(dir_ / "named.kwz");
  const PackRun piped = RunKwzpack({"-c", "song.xm"}, dir_.path());
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out, AsString(named));
  const PackRun from_stdin = RunKwzpack({}, dir_.path(), dir_ / "song.xm");
  EXPECT_EQ(from_stdin.out, AsString(named));
  EXPECT_EQ(RunKwzpack({"-d", "out/new", "song.xm"}, dir_.path()).exit_code, 0);  // made when missing
  EXPECT_EQ(ReadBytes(dir_ / "out/new/song.xm.kwz"), named);
  // Standard input under -d is named "stdin".
  EXPECT_EQ(RunKwzpack({"-d", "out"}, dir_.path(), dir_ / "song.xm").exit_code, 0);
  EXPECT_EQ(ReadBytes(dir_ / "out/stdin.kwz"), named);
  EXPECT_EQ(RunKwzpack({"--format-version=4", "-o", "old.kwz", "song.xm"}, dir_.path()).exit_code, 0);
  EXPECT_EQ(ReadBytes(dir_ / "old.kwz")[3], 4);
}

TEST_F(Kwzpack, FoldersWithRecursionAndASummary) {
  ASSERT_EQ(mkdir((dir_ / "songs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "songs/more").c_str(), 0755), 0);
  Put(kSong, "songs/a.it");
  Put("test-dev_data_TEMPO.MTM", "songs/more/b.MTM");
  WriteBytes(dir_ / "songs/notes.txt", {'x'});
  const PackRun without_r = RunKwzpack({"songs"}, dir_.path());
  // As in unkwz: a folder without -r is skipped with a word.
  EXPECT_EQ(without_r.exit_code, 0);
  EXPECT_EQ(without_r.err, "kwzpack: songs: is a directory (use -r to pack the modules inside), skipped\n");
  const PackRun run = RunKwzpack({"-r", "-j2", "songs"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Exists(dir_ / "songs/a.it.kwz"));
  EXPECT_TRUE(Exists(dir_ / "songs/more/b.MTM.kwz"));
  EXPECT_EQ(run.err.rfind("kwzpack: 2 packed, 0 with drops, 1 skipped, 0 failed (3 files; ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - 4), " s)\n") << run.err;
  EXPECT_EQ(RunKwzpack({"-r", "-q", "-f", "songs"}, dir_.path()).err, "");
}

TEST_F(Kwzpack, NamesWhatKwzCannotHoldAndStrictFails) {
  Put(kMutedChannel, "muted.it");
  const PackRun run = RunKwzpack({"muted.it"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("muted.it: drops: channel 3: mute bit"), std::string::npos) << run.err;
  const PackRun strict = RunKwzpack({"--strict", "-o", "strict.kwz", "muted.it"}, dir_.path());
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.err.find("not packed (--strict)"), std::string::npos) << strict.err;
  EXPECT_FALSE(Exists(dir_ / "strict.kwz"));
  // Verbose output adds what changes without changing the song.
  const PackRun verbose = RunKwzpack({"-v", "-f", "muted.it"}, dir_.path());
  EXPECT_NE(verbose.err.find("note: "), std::string::npos) << verbose.err;
}

// The limit covers what packing holds of the song at once: a song that
// needs more fails, with nothing written; a roomy limit packs it.
TEST_F(Kwzpack, MemoryLimitFailsASongThatNeedsMore) {
  Put(kSong, "song.xm");
  const PackRun tight = RunKwzpack({"--memory-limit=4K", "song.xm"}, dir_.path());
  EXPECT_EQ(tight.exit_code, 1);
  EXPECT_NE(tight.err.find("song.xm: "), std::string::npos) << tight.err;
  EXPECT_NE(tight.err.find("more than the memory limit of 4096 bytes"), std::string::npos) << tight.err;
  EXPECT_FALSE(Exists(dir_ / "song.xm.kwz"));
  const PackRun roomy = RunKwzpack({"--memory-limit=64M", "song.xm"}, dir_.path());
  EXPECT_EQ(roomy.exit_code, 0) << roomy.err;
  EXPECT_TRUE(Exists(dir_ / "song.xm.kwz"));
}

TEST_F(Kwzpack, FailuresAndUsageErrors) {
  WriteBytes(dir_ / "text.it", {'h', 'e', 'l', 'l', 'o'});
  const PackRun bad = RunKwzpack({"text.it"}, dir_.path());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("text.it: not a module file"), std::string::npos) << bad.err;
  EXPECT_FALSE(Exists(dir_ / "text.kwz"));
  EXPECT_EQ(RunKwzpack({"missing.it"}, dir_.path()).exit_code, 1);
  WriteBytes(dir_ / "packed.kwz", {'K', 'W', 'Z', 5, 0, 0, 0, 0});
  EXPECT_NE(RunKwzpack({"-o", "again.kwz", "packed.kwz"}, dir_.path()).err.find("a KWZ file already"), std::string::npos);
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--bogus", "x.it"}, {"--codec=zip", "x.it"}, {"--quality", "3", "x.it"}, {"--format-version=3", "x.it"},
           {"-o", "a.kwz", "x.it", "y.it"}, {"-c", "-o", "a.kwz", "x.it"}, {"--shared-headers", "x.it"}, {"-j257", "x.it"},
           {"--codec=mpeg", "--bitrate=7", "x.it"}, {"--bitrate=321", "x.it"}, {"--memory-limit=2X", "x.it"},
           {"--memory-limit", "0", "x.it"}, {"--memory-limit=nan", "x.it"}, {"--memory-limit=99999999999999T", "x.it"}}) {
    const PackRun run = RunKwzpack(args, dir_.path());
    EXPECT_EQ(run.exit_code, 2) << testing::PrintToString(args);
    EXPECT_NE(run.err.find("Try 'kwzpack --help'"), std::string::npos);
  }
}

TEST_F(Kwzpack, HelpListsEveryOption) {
  const PackRun help = RunKwzpack({"--help"}, dir_.path());
  EXPECT_EQ(help.exit_code, 0);
  for (const char *option : {"--output", "--output-dir", "--stdout", "--force", "--recursive", "--jobs", "--quiet",
                             "--verbose", "--codec", "--quality", "--bitrate", "--shared-headers", "--format-version", "--strict",
                             "--memory-limit", "--help", "--version", "-o,", "-d,", "-c,", "-f,", "-r,", "-j,", "-q,", "-v,"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(RunKwzpack({"-V"}, dir_.path()).out.rfind("kwzpack ", 0), 0u);
}

TEST_F(Kwzpack, VorbisWithSharedHeaders) {
  Put("test-dev_data_m_MRHPx-HBTN_LUCiFER.xm", "song.xm");
  const PackRun run = RunKwzpack({"--codec=vorbis", "--quality=0.2", "--shared-headers", "song.xm"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Bytes lossy = ReadBytes(dir_ / "song.xm.kwz");
  EXPECT_EQ(DecodeWithLibrary(lossy).result, 0);
  EXPECT_EQ(RunKwzpack({"-o", "lossless.kwz", "song.xm"}, dir_.path()).exit_code, 0);
  EXPECT_LT(lossy.size(), ReadBytes(dir_ / "lossless.kwz").size());
}
// Outputs that are not regular files are written into, never replaced, and
// no -f is needed; an input is never replaced, not even with -f.
TEST_F(Kwzpack, WritesIntoDevicesAndNeverReplacesAnInput) {
#ifdef _WIN32
  GTEST_SKIP() << "/dev/null, device nodes and FIFOs; on Windows NUL is tested in cli_windows_test.cpp";
#else
  Put(kSong, "song.xm");
  const PackRun null = RunKwzpack({"-o", "/dev/null", "song.xm"}, dir_.path());
  EXPECT_EQ(null.exit_code, 0) << null.err;
  struct stat device;
  ASSERT_EQ(stat("/dev/null", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode)) << "/dev/null is still the device";
  // With -f on a device node of our own (the real /dev/null is not put at
  // risk by a faulty build): it stays a device.
  const std::string node = dir_ / "null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_EQ(RunKwzpack({"-f", "-o", "null", "song.xm"}, dir_.path()).exit_code, 0);
    ASSERT_EQ(stat(node.c_str(), &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    unlink(node.c_str());
  }

  // A FIFO gets the same bytes as standard output would.
  const std::string fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string copy = dir_ / "copy";
  const pid_t reader = fork();
  if (reader == 0) {
    const int in = open(fifo.c_str(), O_RDONLY);
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;)
      if (write(out, buffer, static_cast<size_t>(n)) != n) _exit(1);
    _exit(0);
  }
  const PackRun piped = RunKwzpack({"-o", "pipe", "song.xm"}, dir_.path());
  // A reader still waiting (nothing opened the FIFO) gets its end of file.
  const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is still a FIFO";
  EXPECT_EQ(Slurp(copy), RunKwzpack({"-c", "song.xm"}, dir_.path()).out);

  const std::string module = Slurp(dir_ / "song.xm");
  const PackRun onto_input = RunKwzpack({"-f", "-o", "song.xm", "song.xm"}, dir_.path());
  EXPECT_EQ(onto_input.exit_code, 1);
  EXPECT_NE(onto_input.err.find("song.xm is an input"), std::string::npos) << onto_input.err;
  EXPECT_EQ(Slurp(dir_ / "song.xm"), module);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"copy", "pipe", "song.xm"}));  // no temporary file left
#endif
}

// The sample values libxmp loads from a module file, one vector per sample
// (mono samples; 8-bit values as the signed byte).
std::vector<std::vector<int16_t>> XmpSamples(const Bytes &module, std::vector<int> *loops = nullptr) {
  std::vector<std::vector<int16_t>> samples;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) == 0) {
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    for (int s = 0; s < info.mod->smp; ++s) {
      const xmp_sample &x = info.mod->xxs[s];
      std::vector<int16_t> values(x.len > 0 ? x.len : 0);
      for (int k = 0; k < x.len; ++k) {
        if (x.flg & XMP_SAMPLE_16BIT) {
          std::memcpy(&values[k], x.data + 2 * k, 2);
        } else {
          values[k] = static_cast<int8_t>(x.data[k]);
        }
      }
      samples.push_back(values);
      if (loops != nullptr) loops->insert(loops->end(), {x.lps, x.lpe, x.flg & XMP_SAMPLE_LOOP});
    }
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return samples;
}

// Real modules through both programs: kwzpack --codec mpeg, then unkwz;
// libxmp, which knows nothing of KWZ, reads the samples of the original and
// of the rebuilt file: the same lengths and loops, every sample of 1000
// frames or more aligned (best lag 0) and within a bound. Real samples hold
// noise (drums, breath) as well as tones, and noise masks noise only some
// 5 dB below itself, so a layer III encoder may leave its own noise that
// close: at 128 kbit/s these samples measure 7 to 25 dB. A decode that is
// shifted, silent or of the wrong sample measures 0 dB or less.
constexpr double kMinRealSnr = 5.0;
TEST_F(Kwzpack, MpegSamplesComeBackThroughUnkwz) {
  if (!MpegEncoderAvailable()) GTEST_SKIP() << "built without libmp3lame";
  ASSERT_NE(Mpg123(), nullptr) << "libmpg123.so.0 cannot be loaded";
  for (const char *name : {"test-dev_data_m_ZONE-2A.mod", "test-dev_data_m_ponylips.mod", "test-dev_data_m_MRHPx-HBTN_LUCiFER.xm", "test-dev_data_m_JUHO_-_Ihana_paiva.xm"}) {
    SCOPED_TRACE(name);
    const std::string ext = std::string(name).substr(std::string(name).rfind('.'));
    Put(name, "song" + ext);
    const PackRun pack = RunKwzpack({"-f", "--codec=mpeg", "--bitrate=128", "song" + ext}, dir_.path());
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    const CliRun mpeg = RunUnkwz({"-c", "song" + ext + ".kwz"}, dir_.path());
    ASSERT_EQ(mpeg.exit_code, 0) << mpeg.err;
    std::vector<int> original_loops, rebuilt_loops;
    const std::vector<std::vector<int16_t>> original = XmpSamples(ReadBytes(dir_ / ("song" + ext)), &original_loops);
    const std::vector<std::vector<int16_t>> rebuilt = XmpSamples(Bytes(mpeg.out.begin(), mpeg.out.end()), &rebuilt_loops);
    ASSERT_EQ(rebuilt.size(), original.size());
    EXPECT_EQ(rebuilt_loops, original_loops);
    for (size_t s = 0; s < original.size(); ++s) {
      ASSERT_EQ(rebuilt[s].size(), original[s].size()) << "sample " << s;
      if (original[s].size() < 1000) continue;
      EXPECT_EQ(mpeg_signal::BestLag(original[s], rebuilt[s], 300), 0) << "sample " << s;
      EXPECT_GE(mpeg_signal::SnrDb(original[s], rebuilt[s]), kMinRealSnr) << "sample " << s;
    }
  }
}
}  // namespace

}  // namespace unkwz
