// SPDX-License-Identifier: Zlib
// The input of the unpack targets: the packed stream followed by the
// unpacked size U as a little-endian u32, of which the low 22 bits are used
// (at most 4 MiB), and the unpacker run on exact-size copies of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "container/unpack.h"

namespace unkwz {
struct UnpackInput {
  size_t packed_size;
  uint32_t unpacked_size;
};

// False for an input too short to hold the size, or whose packed stream
// does not fit a u32.
inline bool SplitUnpackInput(const uint8_t *data, size_t size, UnpackInput *input) {
  if (size < 4 || size - 4 > UINT32_MAX) return false;
  constexpr uint32_t kSizeMask = (1u << 22) - 1;
  const size_t packed_size = size - 4;
  input->packed_size = packed_size;
  input->unpacked_size =
      (static_cast<uint32_t>(data[packed_size]) | (static_cast<uint32_t>(data[packed_size + 1]) << 8) |
       (static_cast<uint32_t>(data[packed_size + 2]) << 16) | (static_cast<uint32_t>(data[packed_size + 3]) << 24)) &
      kSizeMask;
  return true;
}

struct UnpackRun {
  UnpackResult result;
  std::unique_ptr<uint8_t[]> out;
};

// Exact-size copies, so that any access past either buffer is caught.
inline UnpackRun UnpackExact(const uint8_t *data, const UnpackInput &input, UnpackPath path) {
  std::unique_ptr<uint8_t[]> packed(new uint8_t[input.packed_size]);
  if (input.packed_size != 0) std::memcpy(packed.get(), data, input.packed_size);
  UnpackRun run{{}, std::unique_ptr<uint8_t[]>(new uint8_t[input.unpacked_size]())};
  run.result = UnpackSongData(ByteView{packed.get(), static_cast<uint32_t>(input.packed_size)}, run.out.get(),
                              input.unpacked_size, path);
  return run;
}
}  // namespace unkwz
