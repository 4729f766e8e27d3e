// SPDX-License-Identifier: Zlib
// The unpacker's fast loop against its careful one, the reference. The
// input is laid out as for the unpack target: the packed stream followed by
// the unpacked size U as a little-endian u32, of which the low 22 bits are
// used. Both paths must give the same bytes, status and consumed count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "container/unpack.h"
#include "fuzz_check.h"

using namespace unkwz;

namespace {
constexpr uint32_t kSizeMask = (1u << 22) - 1;

struct Run {
  UnpackResult result;
  std::unique_ptr<uint8_t[]> out;
};

// Exact-size copies, so that any access past either buffer is caught.
Run Unpack(const uint8_t *data, size_t packed_size, uint32_t unpacked_size, UnpackPath path) {
  std::unique_ptr<uint8_t[]> packed(new uint8_t[packed_size]);
  if (packed_size != 0) std::memcpy(packed.get(), data, packed_size);
  Run run{{}, std::unique_ptr<uint8_t[]>(new uint8_t[unpacked_size]())};
  run.result =
      UnpackSongData(ByteView{packed.get(), static_cast<uint32_t>(packed_size)}, run.out.get(), unpacked_size, path);
  return run;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 || size - 4 > UINT32_MAX) return 0;
  const size_t packed_size = size - 4;
  const uint32_t unpacked_size =
      (static_cast<uint32_t>(data[packed_size]) | (static_cast<uint32_t>(data[packed_size + 1]) << 8) |
       (static_cast<uint32_t>(data[packed_size + 2]) << 16) | (static_cast<uint32_t>(data[packed_size + 3]) << 24)) &
      kSizeMask;
  const Run careful = Unpack(data, packed_size, unpacked_size, UnpackPath::kCarefulOnly);
  const Run fast = Unpack(data, packed_size, unpacked_size, UnpackPath::kFast);
  FUZZ_CHECK(fast.result.status == careful.result.status);
  FUZZ_CHECK(fast.result.consumed == careful.result.consumed);
  FUZZ_CHECK(unpacked_size == 0 || std::memcmp(fast.out.get(), careful.out.get(), unpacked_size) == 0);
  return 0;
}
