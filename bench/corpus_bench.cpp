// SPDX-License-Identifier: Zlib
// Whole decodes of the other encoder's files: the corpus of real modules
// against inflating the original modules from zlib -9 streams, and the long
// Vorbis-sample song against a bare libvorbis decode of its streams.
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "api/decode.h"
#include "bare_vorbis.h"
#include "container/parser.h"
#include "core/decode_context.h"
#include "fixtures.h"
#include "paired.h"
#include "samples/loader.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// A directory that cannot be opened gives an empty list, just as an empty one does, so BM_Corpus
// skips with an error instead of stopping the whole program.
std::vector<std::string> ListDirectory(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent *entry = readdir(d)) {
    // Drops "." and ".." along with any hidden file.
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(d);
  // readdir promises no order; sorting makes each run visit the files in the same sequence.
  std::sort(names.begin(), names.end());
  return names;
}

bool FileExists(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

struct CorpusEntry {
  std::vector<uint8_t> kwz;
  std::vector<uint8_t> deflated;  // the original module, zlib -9
  // Length before compression. The zlib stream does not record it, so InflateAll needs it here as
  // the output capacity.
  uLongf module_size;
};

// Every KWZ file of one kind whose original module is in the corpus.
std::vector<CorpusEntry> LoadCorpus(const char *kind) {
  const std::string root = UNKWZ_BENCH_CORPUS_DIR;
  std::vector<CorpusEntry> entries;
  for (const std::string &name : ListDirectory(root + "/kwz/" + kind)) {
    // The length test comes first: it demands a character before ".kwz" and keeps size() - 4 from
    // wrapping on shorter names.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".kwz") != 0) continue;
    // Cutting the last four characters gives the module's name: "tune.it.kwz" is looked up as
    // "modules/tune.it".
    const std::string module = root + "/modules/" + name.substr(0, name.size() - 4);
    if (!FileExists(module)) continue;
    CorpusEntry e;
    e.kwz = ReadFileOrDie(root + "/kwz/" + kind + "/" + name);
    const std::vector<uint8_t> original = ReadFileOrDie(module);
    // compress2 reads bound as the room available and writes back the bytes used, so the buffer
    // starts at the worst case and the second resize trims it to the real stream.
    uLongf bound = compressBound(original.size());
    e.deflated.resize(bound);
    compress2(e.deflated.data(), &bound, original.data(), original.size(), 9);
    e.deflated.resize(bound);
    e.module_size = original.size();
    entries.push_back(std::move(e));
  }
  return entries;
}

// Goes on after a failure, so a round always covers the whole list. An empty list returns true,
// which is why BM_Corpus tests for that separately.
bool DecodeAll(const std::vector<CorpusEntry> &entries) {
  bool ok = true;
  for (const CorpusEntry &e : entries) {
    // data is both input and output: on success it points to the decoded module, which is what
    // UNKWZ_Free releases. The entry keeps its own bytes for the next round.
    void *data = const_cast<uint8_t *>(e.kwz.data());
    uint32_t length = static_cast<uint32_t>(e.kwz.size());
    if (UNKWZ_Decode(&data, &length, 0) == UNKWZ_RESULT_OK) {
      UNKWZ_Free(data);
    } else {
      ok = false;
    }
  }
  return ok;
}

// scratch must hold the largest module_size in the list, as each module is inflated over the one
// before.
void InflateAll(const std::vector<CorpusEntry> &entries, std::vector<uint8_t> &scratch) {
  for (const CorpusEntry &e : entries) {
    // Set afresh for each entry because uncompress takes the capacity in it and overwrites it with
    // the length produced.
    uLongf length = e.module_size;
    uncompress(scratch.data(), &length, e.deflated.data(), e.deflated.size());
  }
}

void BM_Corpus(benchmark::State &state, const char *kind) {
  const std::vector<CorpusEntry> entries = LoadCorpus(kind);
  // This untimed pass proves that every file decodes, so the timed rounds can do without checking.
  if (entries.empty() || !DecodeAll(entries)) {
    state.SkipWithError("no corpus, or a file does not decode");
    return;
  }
  uLongf largest = 0;
  double input = 0;
  for (const CorpusEntry &e : entries) {
    largest = std::max(largest, e.module_size);
    input += static_cast<double>(e.kwz.size());
  }
  std::vector<uint8_t> scratch(largest);
  PairedTimer timer;
  for (auto _ : state) {
    timer.Round(state, [&] { benchmark::DoNotOptimize(DecodeAll(entries)); },
                [&] {
                  InflateAll(entries, scratch);
                  // Makes the compiler treat scratch as read, so the inflating cannot be dropped
                  // as unused work.
                  benchmark::ClobberMemory();
                });
  }
  timer.Report(state, static_cast<double>(entries.size()));
  state.counters["files"] = static_cast<double>(entries.size());
  state.counters["input_bytes"] = input;
}
BENCHMARK_CAPTURE(BM_Corpus, lossless, "lossless")->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Corpus, raw, "raw")->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);

// ---- the Vorbis-sample song ---------------------------------------------

// One sample's stream: its header pages (its own, at the start of its block,
// or those it shares) and its audio pages.
struct VorbisStreamParts {
  const uint8_t *header;  // none: the block starts with its own headers
  uint32_t header_size;
  const uint8_t *block;
  uint32_t block_size;
};

// The two are set up and cleared as a pair. info has to outlive any vorbis_dsp_state made from it,
// since libvorbis keeps a pointer to it.
struct BareVorbisState {
  vorbis_info info;
  vorbis_comment comment;
};

// Headers through libvorbis into `state`; false when they do not parse.
// Returns in *audio_at the bytes the header pages took.
bool BareHeaders(const uint8_t *data, uint32_t size, BareVorbisState &state, int *serial, uint32_t *audio_at) {
  ogg_sync_state sync;
  ogg_stream_state os;
  ogg_page page;
  ogg_packet packet;
  ogg_sync_init(&sync);
  FeedSync(sync, data, size);
  vorbis_info_init(&state.info);
  vorbis_comment_init(&state.comment);
  // A Vorbis stream opens with exactly three header packets: identification, comment and setup.
  int headers = 0;
  uint32_t taken = 0;
  bool stream = false;
  while (headers < 3 && ogg_sync_pageout(&sync, &page) == 1) {
    // Counts whole pages, which gives the audio's offset because Vorbis audio begins on a fresh
    // page after the headers. Pages of 58 and 4000 bytes put it at 4058.
    taken += static_cast<uint32_t>(page.header_len + page.body_len);
    if (!stream) {
      *serial = ogg_page_serialno(&page);
      // The stream state needs a serial number, and that is known only once the first page is out.
      ogg_stream_init(&os, *serial);
      stream = true;
    }
    ogg_stream_pagein(&os, &page);
    // A header may span pages; packetout then yields nothing until the outer loop has fed the next
    // one.
    while (headers < 3 && ogg_stream_packetout(&os, &packet) == 1) {
      if (vorbis_synthesis_headerin(&state.info, &state.comment, &packet) != 0) break;
      ++headers;
    }
  }
  // os is initialised only once a page was found, so it is cleared only then. The info and comment
  // stay with the caller, even on failure.
  if (stream) ogg_stream_clear(&os);
  ogg_sync_clear(&sync);
  *audio_at = taken;
  return headers == 3;
}

// The audio pages of one stream with parsed headers, floats copied out.
void BareAudio(const uint8_t *data, uint32_t size, int serial, vorbis_info &info, std::vector<float> &out) {
  // Fresh sync and stream states for each call keep one sample's pages from leaking into the next.
  ogg_sync_state sync;
  ogg_stream_state os;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_sync_init(&sync);
  ogg_stream_init(&os, serial);
  FeedSync(sync, data, size);
  vorbis_synthesis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  size_t written = 0;
  SynthesizePages(sync, os, dsp, block, [&](float **pcm, int frames) {
    for (int i = 0; i < frames; ++i) {
      // Interleaves the channels, so stereo frame i lands in out[2i] and out[2i + 1]. Values
      // beyond the buffer are dropped, but their packets are still decoded.
      for (int c = 0; c < info.channels && written < out.size(); ++c) out[written++] = pcm[c][i];
    }
  });
  // Torn down in reverse: the block was made from dsp, and dsp from info, which the caller still
  // owns.
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  ogg_stream_clear(&os);
  ogg_sync_clear(&sync);
}

// Every stream of the song, each header set parsed once: the least a
// program that knows which samples share headers does with libvorbis.
void BareSongStreams(const std::vector<VorbisStreamParts> &streams, std::vector<float> &out) {
  // Keyed by the address of the header bytes, not their content. The map owns the states, which
  // the last loop clears and deletes.
  std::map<const uint8_t *, std::pair<BareVorbisState *, int>> shared;
  for (const VorbisStreamParts &s : streams) {
    if (s.header == nullptr) {
      BareVorbisState state;
      int serial = 0;
      uint32_t audio_at = 0;
      if (BareHeaders(s.block, s.block_size, state, &serial, &audio_at)) {
        BareAudio(s.block + audio_at, s.block_size - audio_at, serial, state.info, out);
      }
      // Runs after a failed parse too, as BareHeaders initialises both structures before anything
      // can fail.
      vorbis_comment_clear(&state.comment);
      vorbis_info_clear(&state.info);
      continue;
    }
    auto found = shared.find(s.header);
    if (found == shared.end()) {
      auto *state = new BareVorbisState;
      int serial = 0;
      uint32_t audio_at = 0;
      BareHeaders(s.header, s.header_size, *state, &serial, &audio_at);
      found = shared.emplace(s.header, std::make_pair(state, serial)).first;
    }
    // The serial comes from the header pages; libogg refuses pages with another serial, so the
    // audio pages have to carry the same one.
    BareAudio(s.block, s.block_size, found->second.second, found->second.first->info, out);
  }
  for (auto &entry : shared) {
    vorbis_comment_clear(&entry.second.first->comment);
    vorbis_info_clear(&entry.second.first->info);
    delete entry.second.first;
  }
}

void BM_VorbisSong(benchmark::State &state) {
  const std::vector<uint8_t> file = ReadBenchData("samples-vorbis.xm.kwz");
  DecodeContext ctx{};
  ctx.input = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
  ctx.skip_samples = true;
  Song *song = nullptr;
  if (ParseSong(ctx, &song) != Status::kOk) {
    state.SkipWithError("the song does not parse");
    return;
  }
  std::vector<VorbisStreamParts> streams;
  size_t values = 0;
  const InputView whole = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
  for (uint32_t i = 0; i < song->header.num_samples; ++i) {
    const SampleRecord &sample = song->samples[i];
    if ((sample.flags & SMP_FLAG_LOSSY) == 0 || sample.compressed_size <= 0 || sample.length == 0) continue;
    if (sample.data_offset >= file.size()) continue;
    const ByteView header = SharedHeaderBytes(whole, *song, i);
    // Clamped to the bytes left in the file: a size of 300 at offset 900 of a 1000-byte file
    // becomes 100.
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(sample.compressed_size, file.size() - sample.data_offset));
    // The block pointer refers into file, so file must outlive streams, while the song can be
    // freed before the timing starts.
    streams.push_back({header.size != 0 ? header.data : nullptr, header.size, file.data() + sample.data_offset, size});
    // Room for two channels of the longest sample is enough, because every stream writes from the
    // start of the same buffer.
    values = std::max<size_t>(values, 2u * sample.length);
  }
  FreeSong(song);
  std::vector<float> floats(values);
  const std::vector<uint8_t> &kwz = file;
  auto decode = [&] {
    void *data = const_cast<uint8_t *>(kwz.data());
    uint32_t length = static_cast<uint32_t>(kwz.size());
    if (UNKWZ_Decode(&data, &length, 0) == UNKWZ_RESULT_OK) UNKWZ_Free(data);
  };
  PairedTimer timer;
  for (auto _ : state) {
    timer.Round(state, decode, [&] {
      BareSongStreams(streams, floats);
      benchmark::ClobberMemory();
    });
  }
  timer.Report(state, 1);
  state.counters["streams"] = static_cast<double>(streams.size());
}
BENCHMARK(BM_VorbisSong)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
