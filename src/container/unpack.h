// SPDX-License-Identifier: Zlib
// The KWZ container header and the LZ77 coding of the song data.
#pragma once

#include <cstdint>

#include "core/signature.h"
#include "core/decode_context.h"
#include "core/status.h"

namespace unkwz {
constexpr uint32_t kMaxUnpackedSize = 0x7FFFFFFFu;  // U must be below 2^31

// Header size H: 8 for versions 0 to 4, 12 for version 5.
uint32_t ContainerHeaderSize(uint8_t version);

// A new-offset match of offset o is at least this many bytes longer than
// its length code says (1, 2 from o = 1280, 3 from o = 32000): far offsets
// pay for their longer gamma code with a longer minimum. The packer and the
// unpacker both count with it.
constexpr uint32_t NewMatchLengthBonus(uint64_t offset) {
  return 1u + (offset >= 1280 ? 1u : 0u) + (offset >= 32000 ? 1u : 0u);
}

struct UnpackResult {
  Status status;      // kOk, or kCorrupt when the stream is damaged
  uint32_t consumed;  // P: packed bytes taken from the stream
};

// Which loop decodes the tokens. The fast loop, far from both ends, reads
// without per-byte checks and copies matches in chunks; the careful loop
// checks every byte and copies every match byte by byte, as the format
// defines it. kFast hands the ends (and any code too long for it) to the
// careful loop; kCarefulOnly runs the careful loop throughout, the reference
// that the tests and the unpack_paths fuzz target hold the fast one to: the
// same bytes, status and consumed count for every stream.
enum class UnpackPath : uint8_t { kFast, kCarefulOnly };

// Unpacks `packed` into `out`, which has room for exactly `unpacked_size`
// bytes and is already zero-filled. Never reads past packed.size.
UnpackResult UnpackSongData(ByteView packed, uint8_t *out, uint32_t unpacked_size,
                            UnpackPath path = UnpackPath::kFast);

}  // namespace unkwz
