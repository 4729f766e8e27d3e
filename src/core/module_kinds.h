// SPDX-License-Identifier: Zlib
// The small kinds that the decoding layers and the programs' interfaces
// share: which module format a song is written in, how a sample's data is
// stored, and what decoding makes of an MPEG sample. Kept apart so that an
// interface can name them without pulling in the loader, the writers or the
// MPEG decoder.
#pragma once

#include <cstdint>

namespace unkwz {
enum class ModuleFormat { kIt, kS3m, kMod, kMtm, kXm };

// How a sample's data is kept in the file, as the loader decodes it.
enum class SampleStorage : uint8_t {
  kEmpty,                // no frames
  kRaw,                  // plain values
  kDelta,                // delta code
  kPrediction,           // prediction code
  kVorbis,               // an Ogg Vorbis stream of its own
  kVorbisSharedHeaders,  // Vorbis whose headers come from another sample
  kMpeg,                 // lossy but not Ogg: rebuilt as silence
  kOther,                // another codec: rebuilt as silence
  kShared,               // no block of its own: plays another sample's data
};

// What a decode makes of an MPEG sample, as the command line reports it.
enum class MpegDecoding {
  kNotAsked,     // without UNKWZ_DECODE_MPEG: silence
  kDecoded,      // sound
  kUndecodable,  // silence: libmpg123 finds no audio in the block
  kUnavailable,  // silence: libmpg123 cannot be loaded
};

}  // namespace unkwz
