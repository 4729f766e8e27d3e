// Writes the files of the figures measured in other processes: songs for the
// peak-memory probe, and a folder of songs for the command line's batch mode.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "fixtures.h"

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

  const std::vector<std::vector<uint8_t>> files = MakeBatchFiles(static_cast<uint32_t>(std::stoul(argv[2])));
  for (size_t i = 0; i < files.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%03zu.kwz", i);
    WriteFileOrDie(batch + name, files[i]);
  }
  return 0;
}
