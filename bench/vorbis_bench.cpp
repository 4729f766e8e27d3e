// SPDX-License-Identifier: Zlib
// The Vorbis sample path against a bare libvorbis decode of the same stream.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <chrono>
#include <vector>

#include "bare_vorbis.h"
#include "fixtures.h"
#include "paired.h"
#include "pack/song_builder.h"
#include "pack/vorbis_encode.h"
#include "samples/codecs.h"

namespace unkwz {
namespace {
// Ten seconds at 44.1 kHz.
constexpr uint32_t kFrames = 441000;

// The whole stream handed to the sync layer at once, every packet through
// synthesis, the floats copied out interleaved: the least a caller of
// libvorbis does to get the samples.
uint32_t BareVorbisDecode(const std::vector<uint8_t> &stream, float *out, uint32_t capacity) {
  ogg_sync_state sync;
  ogg_stream_state os;
  ogg_page page;
  ogg_packet packet;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_sync_init(&sync);
  // The whole stream is queued before the first page is asked for, so when ogg_sync_pageout stops
  // returning 1 the input is used up and the loop need not feed more.
  FeedSync(sync, stream.data(), stream.size());
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  bool stream_ready = false, dsp_ready = false;
  int headers = 0;
  uint32_t written = 0;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    // The serial number is known only once a page has arrived, and ogg_stream_pagein refuses pages
    // whose serial differs from that of the stream state, so the state is set up from the first
    // page.
    if (!stream_ready) {
      ogg_stream_init(&os, ogg_page_serialno(&page));
      stream_ready = true;
    }
    ogg_stream_pagein(&os, &page);
    while (ogg_stream_packetout(&os, &packet) == 1) {
      // A Vorbis stream opens with three header packets. They fill info, which the synthesis state
      // is built from, so that state can be set up only after the third; every later packet is
      // treated as audio.
      if (headers < 3) {
        vorbis_synthesis_headerin(&info, &comment, &packet);
        if (++headers == 3) {
          vorbis_synthesis_init(&dsp, &info);
          vorbis_block_init(&dsp, &block);
          dsp_ready = true;
        }
        continue;
      }
      if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
      float **pcm;
      int frames;
      // Each block overlaps the one before it, so the first audio packet yields no frames and this
      // loop does not run for it.
      while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
        const int channels = info.channels;
        // written and capacity count floats, not frames: a stereo frame goes in only if two more
        // fit, so none is cut in half.
        for (int i = 0; i < frames && written + channels <= capacity; ++i) {
          for (int c = 0; c < channels; ++c) out[written++] = pcm[c][i];
        }
        // The full count is handed back even if the output filled up early; otherwise pcmout would
        // keep returning the same frames and the loop would not end.
        vorbis_synthesis_read(&dsp, frames);
      }
    }
  }
  // The flags keep the clear calls off states that were never set up, as with a stream that ends
  // within its headers. The block refers to dsp and dsp to info, hence the order.
  if (dsp_ready) {
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
  }
  if (stream_ready) ogg_stream_clear(&os);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  ogg_sync_clear(&sync);
  return written;
}

void BM_Vorbis(benchmark::State &state, int channels) {
  const std::vector<int16_t> interleaved = InterleavedMusic(kFrames, channels, 21);
  const std::vector<uint8_t> stream = EncodeVorbis(interleaved.data(), kFrames, channels, 44100, 0.4f, 77);

  SongHeader header{};
  header.num_samples = 1;
  header.flags = SONG_FLAG_IT;
  Song *song = MakeSong(header);
  SampleRecord &sample = song->samples[0];
  sample.flags = SMP_FLAG_LOSSY | SMP_FLAG_16BIT | (channels == 2 ? SMP_FLAG_STEREO : 0);
  sample.length = kFrames;
  sample.compressed_size = static_cast<int32_t>(stream.size());

  // Values over all channels: 441000 for mono, 882000 for stereo. It sizes both buffers, bounds
  // both decoders and is the unit count of the timing.
  const uint32_t n = kFrames * static_cast<uint32_t>(channels);
  const ByteView block{stream.data(), static_cast<uint32_t>(stream.size())};
  std::vector<int16_t> ours(n, 0);
  std::vector<float> floats(n, 0.0f);
  DecodeVorbisSample(ByteView{nullptr, 0}, block, ours.data(), n);
  // Fewer than half the expected values counts as failure, so that a stream that breaks off early
  // is not reported as a fast decode.
  if (BareVorbisDecode(stream, floats.data(), n) < n / 2) {
    state.SkipWithError("the stream does not decode");
    FreeSong(song);
    return;
  }
  RunPaired(
      state, n, [&] { DecodeVorbisSample(ByteView{nullptr, 0}, block, ours.data(), n); },
      [&] {
        uint32_t got = BareVorbisDecode(stream, floats.data(), n);
        benchmark::DoNotOptimize(got);
      });
  FreeSong(song);
}

BENCHMARK_CAPTURE(BM_Vorbis, mono, 1)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vorbis, stereo, 2)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
// ---- shared headers -----------------------------------------------------

constexpr uint32_t kSharedSamples = 2000;
constexpr uint32_t kSharedFrames = 512;
// One serial for every stream lets the floor pass the pages of all samples through a single
// ogg_stream_state.
constexpr int kSharedSerial = 91;

// The floor of many samples that share one header set: the headers parsed
// once, then each sample's audio pages through its own synthesis state.
void BareSharedDecode(const std::vector<uint8_t> &headers, const std::vector<std::vector<uint8_t>> &audio, float *out) {
  ogg_sync_state sync;
  ogg_stream_state os;
  ogg_page page;
  ogg_packet packet;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  ogg_sync_init(&sync);
  ogg_stream_init(&os, kSharedSerial);
  FeedSync(sync, headers.data(), headers.size());
  while (ogg_sync_pageout(&sync, &page) == 1) {
    ogg_stream_pagein(&os, &page);
    while (ogg_stream_packetout(&os, &packet) == 1) vorbis_synthesis_headerin(&info, &comment, &packet);
  }
  for (const std::vector<uint8_t> &pages : audio) {
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_synthesis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    FeedSync(sync, pages.data(), pages.size());
    uint32_t written = 0;
    // written restarts at 0 for each sample, so out needs room for kSharedFrames floats only and
    // each sample overwrites the last. The streams are mono, hence pcm[0] alone.
    SynthesizePages(sync, os, dsp, block, [&](float **pcm, int frames) {
      for (int i = 0; i < frames && written < kSharedFrames; ++i) out[written++] = pcm[0][i];
    });
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    // Page numbers start over with the next sample. Without the reset they would look like a gap
    // in the stream, and libogg would report a hole before the first packet.
    ogg_stream_reset_serialno(&os, kSharedSerial);
  }
  ogg_stream_clear(&os);
  ogg_sync_clear(&sync);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
}

// The Vorbis path over kSharedSamples short samples whose header pages are
// those of the first, as one decode meets them, against that floor.
void BM_VorbisSharedHeaders(benchmark::State &state) {
  std::vector<uint8_t> file;
  std::vector<std::vector<uint8_t>> audio;
  std::vector<uint8_t> headers;
  std::vector<SampleRecord> samples(kSharedSamples);
  for (uint32_t i = 0; i < kSharedSamples; ++i) {
    const std::vector<int16_t> values = MusicSignal(kSharedFrames, 100 + i, false);
    const std::vector<uint8_t> stream = EncodeVorbis(values.data(), kSharedFrames, 1, 22050, 0.4f, kSharedSerial);
    const uint32_t header_length = VorbisHeaderPagesLength(stream);
    // The floor decodes all samples with this one header set, which relies on every stream being
    // encoded with the same channels, rate, quality and serial.
    if (i == 0) headers.assign(stream.begin(), stream.begin() + header_length);
    audio.emplace_back(stream.begin() + header_length, stream.end());
    SampleRecord &sample = samples[i];
    sample.flags = SMP_FLAG_LOSSY | SMP_FLAG_16BIT;
    sample.length = kSharedFrames;
    // Taken before the sample's bytes are appended; compressed_size below is how far file has
    // grown since.
    sample.data_offset = static_cast<uint32_t>(file.size());
    if (i == 0) {
      file.insert(file.end(), stream.begin(), stream.end());
    } else {
      sample.flags |= SMP_FLAG_PREDICTION;
      sample.shared_header_length = static_cast<uint16_t>(header_length);
      // The source is an offset back from the sample's own index: sample 5 stores -5 and so names
      // sample 0. The largest, -1999, still fits 16 bits.
      sample.shared_header_source = static_cast<int16_t>(-static_cast<int32_t>(i));
      file.insert(file.end(), audio.back().begin(), audio.back().end());
    }
    sample.compressed_size = static_cast<int32_t>(file.size() - sample.data_offset);
  }
  std::vector<int16_t> ours(kSharedFrames, 0);
  std::vector<float> floats(kSharedFrames, 0.0f);
  auto decode_all = [&](bool reuse) {
    // The cache is made and freed inside the timed call, so its cost counts towards the result. It
    // lasts for one pass, and no round profits from headers parsed in an earlier one.
    VorbisHeaderCache *cache = reuse ? NewVorbisHeaderCache(static_cast<uint32_t>(file.size())) : nullptr;
    for (uint32_t i = 0; i < kSharedSamples; ++i) {
      const ByteView block{file.data() + samples[i].data_offset, static_cast<uint32_t>(samples[i].compressed_size)};
      // Sample 0 lies at the start of file with its header pages first, so the shared header is
      // simply the first bytes of file. Sample 0 itself passes an empty header, as its block
      // already contains those pages.
      const ByteView header = i == 0 ? ByteView{nullptr, 0} : ByteView{file.data(), samples[i].shared_header_length};
      DecodeVorbisSample(header, block, ours.data(), kSharedFrames, cache);
    }
    FreeVorbisHeaderCache(cache);
    benchmark::ClobberMemory();
  };
  PairedTimer timer;
  for (auto _ : state) {
    timer.Round(state, [&] { decode_all(true); }, [&] { BareSharedDecode(headers, audio, floats.data()); });
  }
  // The unit here is a sample, where BM_Vorbis counts output values.
  timer.Report(state, kSharedSamples);
  // Once, the way every sample parsed its headers again.
  const auto start = std::chrono::steady_clock::now();
  decode_all(false);
  // Seconds for the whole pass of 2000 samples, not for one.
  state.counters["unshared_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
BENCHMARK(BM_VorbisSharedHeaders)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
