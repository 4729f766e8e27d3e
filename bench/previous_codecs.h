// SPDX-License-Identifier: Zlib
// The lossless decoders before several short codes were looked up at once,
// the peer of the codec figures (previous_codecs.cpp).
#pragma once

#include <cstdint>

#include "core/decode_context.h"

namespace unkwz {
namespace previous {
void PreviousDelta8(ByteView input, int16_t *out, uint32_t n);
void PreviousDelta16(ByteView input, int16_t *out, uint32_t n);
void PreviousPredict8(ByteView input, int16_t *out, uint32_t n);
void PreviousPredict16(ByteView input, int16_t *out, uint32_t n);
}  // namespace previous
}  // namespace unkwz
