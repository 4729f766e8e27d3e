// SPDX-License-Identifier: Zlib
// Turning the Vorbis decoder's float samples into 16-bit values.
#pragma once

#include <cstdint>

namespace unkwz {
// The float times 32768 (a single-precision product), truncated towards zero
// and clamped to -32768..32767. Values outside the nominal -1..1 occur in
// real streams (overshoot of the transform), and hostile ones can be huge or
// not a number: huge values clamp to the nearer end like any other, so a
// loud peak never flips sign, and a value that is not a number is silence.
//
// Written as selects on the float, which leave a value that is not a number
// alone until the last one, so that the compiler can convert whole vectors.
inline int16_t VorbisFloatToPcm16(float sample) {
  float product = sample * 32768.0f;
  product = product >= 32767.0f ? 32767.0f : product;
  product = product <= -32768.0f ? -32768.0f : product;
  product = product == product ? product : 0.0f;  // not a number: silence
  return static_cast<int16_t>(static_cast<int32_t>(product));
}

}  // namespace unkwz
