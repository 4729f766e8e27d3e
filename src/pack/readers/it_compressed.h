// SPDX-License-Identifier: Zlib
// The compressed sample data of IT 2.14 and 2.15: blocks of bit-packed
// differences whose code width changes on the fly.
#pragma once

#include <cstdint>
#include <vector>

#include "core/input_view.h"

namespace unkwz {
// Decodes `count` values of one channel from the blocks at the view's
// cursor; the cursor ends after the last block used. 8-bit values come out
// in the high byte. `it215`: the values are second differences (IT 2.15).
// False when the data ends before `count` values (the rest is silence).
bool DecompressItSample(InputView &view, bool sixteen_bit, bool it215, uint32_t count, int16_t *out);

}  // namespace unkwz
