// SPDX-License-Identifier: Zlib
// How a module is packed: the codec of its samples and the container
// version, as the programs choose them.
#pragma once

#include <cstdint>

namespace unkwz {
enum class CodecChoice {
  kAuto,     // per sample the smallest of raw, delta and prediction (lossless)
  kRaw,
  kDelta,
  kPredict,
  kVorbis,   // lossy
  kMpeg,     // lossy: MPEG audio layer III through libmp3lame; never chosen by kAuto
};

struct ModulePackOptions {
  uint8_t version = 5;  // container version: 5, or 4 for older hosts
  CodecChoice codec = CodecChoice::kAuto;
  float quality = 0.4f;         // Vorbis quality, -0.1 to 1
  bool shared_headers = false;  // Vorbis header pages shared between samples
  int mpeg_kbps = 128;          // MPEG bitrate in kbit/s
};

}  // namespace unkwz
