// SPDX-License-Identifier: Zlib
// Writes the seed corpus of every fuzz target, made by the project's own
// packer and encoders:
//
//   unkwz_fuzz_seeds OUTPUT_DIR
//
// OUTPUT_DIR/decode   KWZ files of every format and codec, plus a flags byte
// OUTPUT_DIR/unpack   their packed song data, plus the unpacked size
// OUTPUT_DIR/codecs   delta and prediction streams, plus the value count
// OUTPUT_DIR/vorbis   one or two Ogg Vorbis blocks, plus the settings
// OUTPUT_DIR/mpeg     MPEG audio blocks, plus the settings
// OUTPUT_DIR/read_*   the modules that the library rebuilds from the KWZ files
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "container/unpack.h"
#include "pack/demo_song.h"
#include "pack/mpeg_encode.h"
#include "pack/readers/module_reader.h"
#include "pack/sample_encode.h"
#include "pack/vorbis_encode.h"
#include "seed_songs.h"
#include "unkwz.h"

using namespace unkwz;

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

bool WriteFile(const fs::path &path, const Bytes &bytes) {
  FILE *file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

void AppendLe(Bytes &bytes, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Le32(const Bytes &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Signals with the shapes that matter to a difference coder: smooth, noisy,
// flat, and jumping between the extremes.
std::vector<int16_t> Signal(int kind, uint32_t n) {
  std::vector<int16_t> v(n);
  uint32_t noise = 0x1234567;
  for (uint32_t i = 0; i < n; ++i) {
    noise = noise * 1103515245u + 12345u;
    switch (kind) {
      case 0: v[i] = static_cast<int16_t>(16000 * std::sin(i / 7.0)); break;
      case 1: v[i] = static_cast<int16_t>(noise >> 16); break;
      case 2: v[i] = 0; break;
      case 3: v[i] = (i / 3) % 2 ? INT16_MAX : INT16_MIN; break;
      default: v[i] = static_cast<int16_t>(static_cast<int32_t>(i * 97) % 2000 - 1000); break;
    }
  }
  return v;
}

struct Writer {
  fs::path root;
  bool ok = true;
  void Put(const char *target, const std::string &name, const Bytes &bytes) {
    ok = WriteFile(root / target / name, bytes) && ok;
  }
};

void DecodeAndUnpackSeeds(Writer &out, const std::vector<SeedFile> &files) {
  for (const SeedFile &f : files) {
    Bytes decode = f.kwz;
    decode.push_back(0);
    out.Put("decode", f.name, decode);
    decode.back() = 1;  // UNKWZ_SKIP_SAMPLES
    out.Put("decode", f.name + "-skip-samples", decode);

    // The packed song data runs to the end of the file for versions before
    // 5, which store no packed size; the unpacker stops where it is done.
    if (f.kwz.size() < 12) continue;
    const uint32_t h = ContainerHeaderSize(f.kwz[3]);
    const size_t packed_end = f.kwz[3] >= 5 ? std::min<size_t>(h + Le32(f.kwz, 8), f.kwz.size()) : f.kwz.size();
    Bytes unpack(f.kwz.begin() + h, f.kwz.begin() + static_cast<std::ptrdiff_t>(packed_end));
    AppendLe(unpack, Le32(f.kwz, 4), 4);
    out.Put("unpack", f.name, unpack);
  }
}

// Each KWZ seed decoded into its module, a seed for that format's reader.
void ModuleSeeds(Writer &out, const std::vector<SeedFile> &files) {
  static const char *const kTargets[] = {"read_it", "read_s3m", "read_mod", "read_mtm", "read_xm"};
  for (const SeedFile &f : files) {
    Bytes copy = f.kwz;
    void *data = copy.data();
    uint32_t length = static_cast<uint32_t>(copy.size());
    if (UNKWZ_Decode(&data, &length, 0) != 0) continue;
    const Bytes module(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    UNKWZ_Free(data);
    ModuleFormat format;
    if (!DetectModuleFormat(module.data(), length, &format)) continue;
    out.Put(kTargets[static_cast<int>(format)], f.name, module);
  }
}

void CodecSeeds(Writer &out) {
  using Encoder = Bytes (*)(const int16_t *, uint32_t);
  static const struct {
    Encoder encode;
    const char *name;
  } kEncoders[] = {{EncodeDelta8, "delta8"}, {EncodeDelta16, "delta16"}, {EncodePredict8, "predict8"},
                   {EncodePredict16, "predict16"}};
  static const uint32_t kCounts[] = {1, 17, 300};
  for (const auto &e : kEncoders) {
    for (int kind = 0; kind < 5; ++kind) {
      for (uint32_t n : kCounts) {
        const std::vector<int16_t> values = Signal(kind, n);
        Bytes seed = e.encode(values.data(), n);
        AppendLe(seed, n - 1, 2);
        out.Put("codecs", std::string(e.name) + "-signal" + std::to_string(kind) + "-" + std::to_string(n), seed);
      }
    }
  }
}

Bytes VorbisStream(uint32_t frames, int channels, int serial, int kind) {
  const std::vector<int16_t> left = Signal(kind, frames);
  std::vector<int16_t> values = left;
  if (channels == 2) {
    const std::vector<int16_t> right = Signal(kind + 1, frames);
    values.clear();
    for (uint32_t i = 0; i < frames; ++i) {
      values.push_back(left[i]);
      values.push_back(right[i]);
    }
  }
  return EncodeVorbis(values.data(), frames, channels, 22050, 0.1f, serial);
}

// Settings bytes as fuzz_vorbis.cpp reads them.
Bytes VorbisSettings(uint8_t bits, int8_t source, uint32_t header_length, uint32_t split, uint32_t frames) {
  Bytes s{bits, static_cast<uint8_t>(source)};
  AppendLe(s, header_length, 2);
  AppendLe(s, split, 2);
  AppendLe(s, frames - 1, 2);
  return s;
}

void VorbisSeeds(Writer &out) {
  for (int channels = 1; channels <= 2; ++channels) {
    for (uint32_t frames : {40u, 700u}) {
      const uint8_t stereo = channels == 2 ? 3 : 0;
      const std::string base = "vorbis-" + std::to_string(channels) + "ch-" + std::to_string(frames);
      // One stream alone, the second block empty.
      Bytes single = VorbisStream(frames, channels, 7, 0);
      const uint32_t single_size = static_cast<uint32_t>(single.size());
      Bytes seed = single;
      const Bytes settings = VorbisSettings(stereo, -1, 0, single_size, frames);
      seed.insert(seed.end(), settings.begin(), settings.end());
      out.Put("vorbis", base + "-single", seed);

      // Two streams of one serial number: the second without its header
      // pages, which it takes from the first.
      Bytes second = VorbisStream(frames, channels, 7, 1);
      const uint32_t header = VorbisHeaderPagesLength(second);
      Bytes shared = single;
      shared.insert(shared.end(), second.begin() + header, second.end());
      const Bytes shared_settings = VorbisSettings(static_cast<uint8_t>(stereo | 4), -1, header, single_size, frames);
      shared.insert(shared.end(), shared_settings.begin(), shared_settings.end());
      out.Put("vorbis", base + "-shared-header", shared);

      // Two complete streams.
      Bytes both = single;
      both.insert(both.end(), second.begin(), second.end());
      const Bytes both_settings = VorbisSettings(stereo, -1, 0, single_size, frames);
      both.insert(both.end(), both_settings.begin(), both_settings.end());
      out.Put("vorbis", base + "-two-streams", both);
    }
  }
}
// Layer III streams of both channel counts at rates of each MPEG version,
// with settings as fuzz_mpeg.cpp reads them (the sample as long as the
// stream, or shorter); and a song whose samples are all MPEG audio, for the
// whole-file target with UNKWZ_DECODE_MPEG.
void MpegSeeds(Writer &out) {
  if (!MpegEncoderAvailable()) return;
  for (int channels = 1; channels <= 2; ++channels) {
    for (const long rate : {8000L, 22050L, 44100L}) {
      const uint32_t frames = 1500;
      std::vector<int16_t> values;
      for (uint32_t i = 0; i < frames * channels; ++i) values.push_back(static_cast<int16_t>(12000 * std::sin(i / 9.0)));
      Bytes seed = EncodeMpeg(values.data(), frames, channels, rate, 64);
      seed.push_back(static_cast<uint8_t>(channels - 1));
      AppendLe(seed, (rate == 8000 ? frames : 400) - 1, 2);
      out.Put("mpeg", "mpeg-" + std::to_string(channels) + "ch-" + std::to_string(rate), seed);
    }
  }
  Song *song = MakeDemoSong(ModuleFormat::kIt);
  PackOptions options = DemoPackOptions(ModuleFormat::kIt);
  options.codecs.assign(song->header.num_samples, SampleCodec::kMpegAudio);
  options.mpeg_kbps = 32;
  Bytes decode = PackSong(*song, options);
  FreeSong(song);
  decode.push_back(2);  // UNKWZ_DECODE_MPEG
  out.Put("decode", "it-mpeg-audio-decoded", decode);
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  Writer out{argv[1]};
  for (const char *target :
       {"decode", "unpack", "codecs", "vorbis", "mpeg", "read_it", "read_xm", "read_s3m", "read_mod", "read_mtm"}) {
    std::error_code error;
    fs::create_directories(out.root / target, error);
    if (error) {
      std::fprintf(stderr, "%s: cannot create %s\n", argv[1], target);
      return 1;
    }
  }
  DecodeAndUnpackSeeds(out, SmallSeedFiles());
  DecodeAndUnpackSeeds(out, ExampleFiles());
  CodecSeeds(out);
  VorbisSeeds(out);
  MpegSeeds(out);
  ModuleSeeds(out, SmallSeedFiles());
  ModuleSeeds(out, ExampleFiles());
  if (!out.ok) {
    std::fprintf(stderr, "%s: cannot write the seeds\n", argv[1]);
    return 1;
  }
  return 0;
}
