// SPDX-License-Identifier: Zlib
// The packer: from a Song with sample buffers to a complete KWZ file.
#pragma once

#include <cstdint>
#include <vector>

#include "container/song.h"

namespace unkwz {
// How a sample's block is stored. kMpeg is a stand-in block (frame header
// and filler, cheap to make) for tests that only need an MPEG-flagged
// sample; kMpegAudio is real MPEG audio, encoded with libmp3lame (check
// MpegEncoderAvailable() first: without it PackSong aborts).
enum class SampleCodec { kRaw, kDelta, kPredict, kVorbis, kVorbisSharedHeader, kMpeg, kOther, kMpegAudio };

struct PackOptions {
  uint8_t version = 5;
  // Per sample; missing entries are raw. kVorbisSharedHeader takes its
  // header pages from the sample `shared_header_source` places away.
  std::vector<SampleCodec> codecs;
  float vorbis_quality = 0.4f;
  int mpeg_kbps = 128;  // constant bitrate of kMpegAudio streams
  // Per sample, a block already coded with its codec (delta or prediction);
  // missing or empty entries are coded here.
  std::vector<std::vector<uint8_t>> coded;
};

// Sets each sample's flags, compressed_size and shared-header fields for its
// codec, encodes its blocks from the channel buffers and returns the file.
// Samples with a negative compressed_size share earlier data and store nothing.
std::vector<uint8_t> PackSong(Song &song, const PackOptions &options);

}  // namespace unkwz
