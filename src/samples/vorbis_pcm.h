// Turning the Vorbis decoder's float samples into 16-bit values.
#pragma once

#include <cstdint>

// The float times 32768 (a single-precision product), truncated towards zero
// and clamped to -32768..32767. Values outside the nominal -1..1 occur in
// real streams (overshoot of the transform), and hostile ones can be huge or
// not a number: huge values clamp to the nearer end like any other, so a
// loud peak never flips sign, and a value that is not a number is silence.
inline int16_t VorbisFloatToPcm16(float sample) {
  const float product = sample * 32768.0f;
  if (product >= 32767.0f) return 32767;
  if (product <= -32768.0f) return -32768;
  if (!(product == product)) return 0;  // not a number
  return static_cast<int16_t>(static_cast<int32_t>(product));
}
