// SPDX-License-Identifier: Zlib
#include "pack/module_pack.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/heap.h"
#include "pack/packer.h"
#include "pack/readers/song_draft.h"
#include "pack/sample_encode.h"

namespace unkwz {
namespace {
// What the reader of versions 0 to 4 makes of a stored value (see the song
// parser): 8363 x e^((v + 1408) x ln 2 / 1536), in single precision first.
uint64_t ConvertedFrequency(int32_t v) {
  // Added as unsigned, so a value near the top of the range wraps instead of overflowing a signed
  // integer.
  const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(v) + 1408u);
  // The factor is given by its bits, so that it is this exact single-precision value.
  uint32_t bits = 0x39EC9820;
  float step;
  std::memcpy(&step, &bits, sizeof step);
  const float x = static_cast<float>(t) * step;
  const double z = std::exp(static_cast<double>(x)) * 8363.0;
  // Tested before the cast, because a large exponent gives a value, even infinity, that no 64-bit
  // integer can hold. Below that the fraction is cut off: v = -1408 gives t = 0 and exactly 8363.
  if (z >= 2147483648.0) return 0x80000000u;
  return static_cast<uint64_t>(static_cast<int64_t>(z));
}

// Needs both the flag and the second buffer; with either lacking, the sample is handled as mono.
bool Stereo(const SampleRecord &s) { return (s.flags & SMP_FLAG_STEREO) && s.channel_buffers[1] != nullptr; }

// The values as 16 bits (8-bit data in the high byte), however they are held.
std::vector<int16_t> BothChannels(const SampleRecord &s) {
  // All of channel 0 comes first, then all of channel 1, so the encoders get a single run of
  // values.
  std::vector<int16_t> values;
  values.reserve(static_cast<size_t>(s.length) * (Stereo(s) ? 2 : 1));
  for (uint32_t c = 0; c < (Stereo(s) ? 2u : 1u); ++c) {
    for (uint32_t k = 0; k < s.length; ++k) values.push_back(ChannelValue(s, c, k));
  }
  return values;
}

// The smallest of the three lossless storages; the block when it is coded.
SampleCodec SmallestLossless(const SampleRecord &s, std::vector<uint8_t> *coded) {
  // Nothing to encode, so coded stays empty, as it does whenever raw is chosen.
  if (s.length == 0 || s.channel_buffers[0] == nullptr) return SampleCodec::kRaw;
  const bool sixteen = s.flags & SMP_FLAG_16BIT;
  const std::vector<int16_t> values = BothChannels(s);
  const uint32_t n = static_cast<uint32_t>(values.size());
  const size_t raw = static_cast<size_t>(s.length) * RawBytesPerFrame(s.flags);
  std::vector<uint8_t> delta = sixteen ? EncodeDelta16(values.data(), n) : EncodeDelta8(values.data(), n);
  std::vector<uint8_t> predict = sixteen ? EncodePredict16(values.data(), n) : EncodePredict8(values.data(), n);
  // Ties go to the simpler storage: raw before both codes, and delta before prediction.
  if (raw <= delta.size() && raw <= predict.size()) return SampleCodec::kRaw;
  if (delta.size() <= predict.size()) {
    *coded = std::move(delta);
    return SampleCodec::kDelta;
  }
  *coded = std::move(predict);
  return SampleCodec::kPredict;
}

SampleCodec FixedCodec(CodecChoice choice) {
  switch (choice) {
    case CodecChoice::kRaw: return SampleCodec::kRaw;
    case CodecChoice::kDelta: return SampleCodec::kDelta;
    case CodecChoice::kPredict: return SampleCodec::kPredict;
    case CodecChoice::kVorbis: return SampleCodec::kVorbis;
    case CodecChoice::kMpeg: return SampleCodec::kMpegAudio;
    case CodecChoice::kAuto: break;
  }
  // PackModuleSong deals with the automatic choice before calling this, so raw is only a fallback
  // here.
  return SampleCodec::kRaw;
}

// Hashes the values rather than the stored bytes, so samples that SameData calls equal have equal
// hashes even when held differently. The flags are shifted above the 32 bits of the length.
// Different samples may still collide, hence the full comparison afterwards.
uint64_t SampleHash(const SampleRecord &s) {
  uint64_t h = 1469598103934665603ull ^ s.length ^ (static_cast<uint64_t>(s.flags & (SMP_FLAG_16BIT | SMP_FLAG_STEREO)) << 40);
  for (uint32_t c = 0; c < 2; ++c) {
    if (s.channel_buffers[c] == nullptr) continue;
    for (uint32_t k = 0; k < s.length; ++k) h = (h ^ static_cast<uint16_t>(ChannelValue(s, c, k))) * 1099511628211ull;
  }
  return h;
}

bool SameData(const SampleRecord &a, const SampleRecord &b) {
  if (a.length != b.length || ((a.flags ^ b.flags) & (SMP_FLAG_16BIT | SMP_FLAG_STEREO)) != 0) return false;
  for (uint32_t c = 0; c < 2; ++c) {
    // A channel present in only one of the two records makes them different; one absent from both
    // is skipped.
    if ((a.channel_buffers[c] == nullptr) != (b.channel_buffers[c] == nullptr)) return false;
    if (a.channel_buffers[c] == nullptr) continue;
    // The values, not how they are held: either record may hold bytes.
    for (uint32_t k = 0; k < a.length; ++k) {
      if (ChannelValue(a, c, k) != ChannelValue(b, c, k)) return false;
    }
  }
  return true;
}

// A sample whose data equals an earlier sample's stores none of its own:
// it refers to the earlier one, whose values the loader copies.
void ShareEqualSamples(Song &song) {
  // For each hash, the samples seen so far that were not matched to an earlier one.
  std::unordered_map<uint64_t, std::vector<uint32_t>> seen;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    SampleRecord &sample = song.samples[s];
    if (sample.length == 0 || sample.channel_buffers[0] == nullptr) continue;
    std::vector<uint32_t> &same_hash = seen[SampleHash(sample)];
    bool shared = false;
    for (uint32_t earlier : same_hash) {
      // A sample that is itself a reference is passed over, so a new reference points at a sample
      // with data and not at another reference.
      if (song.samples[earlier].compressed_size >= 0 && SameData(song.samples[earlier], sample)) {
        // The distance back, made negative: sample 5 sharing the data of sample 2 gets -3.
        sample.compressed_size = -static_cast<int32_t>(s - earlier);
        shared = true;
        break;
      }
    }
    if (!shared) same_hash.push_back(s);
  }
}

// Notes in the report what version 4 cannot keep, and turns the rates of IT songs with linear
// slides into their stored form. After that the field no longer holds Hz, so this must run only
// once on a song.
void ForVersion4(Song &song, ReadReport &report) {
  bool file_names = false;
  for (uint32_t i = 0; i < song.header.num_instruments; ++i) file_names |= song.instruments[i].file_name != nullptr;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) file_names |= song.samples[s].file_name != nullptr;
  if (file_names) report.dropped.push_back("instrument and sample file names (container version 4 has none)");
  // Both flags must be set; with just one of them the rates stay as they are.
  if ((song.header.flags & (SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES)) != (SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES)) return;
  uint32_t inexact = 0;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    bool exact = true;
    song.samples[s].frequency = StoredLinearFrequency(song.samples[s].frequency, &exact);
    inexact += !exact;
  }
  if (inexact != 0)
    report.dropped.push_back(Format("%u sample rates that container version 4 cannot store exactly (nearest kept)", inexact));
}
}  // namespace

// Inverts ConvertedFrequency: the formula solved for v gives a guess, and the values up to 4
// either side are converted back to find the nearest. For 16726 Hz, twice 8363, the guess is 1536
// - 1408 = 128.
uint32_t StoredLinearFrequency(uint32_t hz, bool *exact) {
  *exact = true;
  // Zero has no logarithm; -30000 is low enough to convert back to 0.
  const double guess = hz == 0 ? -30000.0 : 1536.0 * std::log2(static_cast<double>(hz) / 8363.0) - 1408.0;
  // The limits keep the guess and its neighbours within 32 bits.
  const int64_t centre = static_cast<int64_t>(std::llround(std::max(-2.0e9, std::min(2.0e9, guess))));
  int64_t best = centre;
  uint64_t best_distance = UINT64_MAX;
  for (int64_t v = centre - 4; v <= centre + 4; ++v) {
    const uint64_t got = ConvertedFrequency(static_cast<int32_t>(v));
    const uint64_t distance = got > hz ? got - hz : hz - got;
    // The strict comparison keeps the lowest v when several are equally near, as happens at low
    // rates.
    if (distance < best_distance) best = v, best_distance = distance;
  }
  *exact = best_distance == 0;
  // Negative values are kept in two's complement: 8363 Hz is stored as -1408, or 0xFFFFFA80.
  return static_cast<uint32_t>(static_cast<int32_t>(best));
}

// Reduces a song to what version 4 can express, but leaves the rates in Hz: each is converted to
// its stored value and back. ForVersion4 instead leaves the stored value in the field.
void LimitToContainerVersion(Song &song, uint8_t version) {
  if (version >= 5) return;
  for (uint32_t i = 0; i < song.header.num_instruments; ++i) {
    HeapFree(song.instruments[i].file_name);
    // Cleared so that a later release of the song does not free the name again.
    song.instruments[i].file_name = nullptr;
  }
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    HeapFree(song.samples[s].file_name);
    song.samples[s].file_name = nullptr;
  }
  if ((song.header.flags & (SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES)) != (SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES)) return;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    bool exact = true;
    const int32_t stored = static_cast<int32_t>(StoredLinearFrequency(song.samples[s].frequency, &exact));
    song.samples[s].frequency = static_cast<uint32_t>(ConvertedFrequency(stored));
  }
}

// Chooses a codec for each sample, then adapts the song to the container and packs it. The
// caller's song is changed on the way: samples gain references, and for version 4 the rates may
// change their meaning.
std::vector<uint8_t> PackModuleSong(Song &song, const ModulePackOptions &options, ReadReport &report) {
  PackOptions pack;
  pack.version = options.version;
  pack.vorbis_quality = options.quality;
  pack.mpeg_kbps = options.mpeg_kbps;
  const uint32_t samples = song.header.num_samples;
  pack.codecs.resize(samples, SampleCodec::kRaw);
  pack.coded.resize(samples);
  int64_t last_vorbis[2] = {-1, -1};  // the last Vorbis sample, mono and stereo
  for (uint32_t s = 0; s < samples; ++s) {
    SampleRecord &sample = song.samples[s];
    // Shares an earlier sample's data (the reader found both headers
    // pointing at it): stored once, there.
    if (sample.compressed_size < 0) continue;
    if (options.codec == CodecChoice::kAuto) {
      pack.codecs[s] = SmallestLossless(sample, &pack.coded[s]);
      continue;
    }
    pack.codecs[s] = FixedCodec(options.codec);
    // An empty sample is left out here, so it never becomes the source of shared headers.
    if (pack.codecs[s] != SampleCodec::kVorbis || sample.length == 0) continue;
    // Header pages carry the channel count: only samples of the same count
    // can share them.
    const int channels = Stereo(sample) ? 1 : 0;
    // The distance must fit the signed 16-bit field. A sample farther away keeps its own headers
    // and becomes the new source.
    if (options.shared_headers && last_vorbis[channels] >= 0 && s - last_vorbis[channels] <= 0x7FFF &&
        pack.codecs[last_vorbis[channels]] == SampleCodec::kVorbis) {
      pack.codecs[s] = SampleCodec::kVorbisSharedHeader;
      // Relative and negative: sample 7 using the headers of sample 3 gets -4. The source is not
      // moved on, so later samples also refer to one that has its own headers.
      sample.shared_header_source = static_cast<int16_t>(last_vorbis[channels] - static_cast<int64_t>(s));
    } else {
      last_vorbis[channels] = s;
    }
  }
  if (options.version < 5) ForVersion4(song, report);
  ShareEqualSamples(song);
  return PackSong(song, pack);
}

}  // namespace unkwz
