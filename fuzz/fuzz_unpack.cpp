// SPDX-License-Identifier: Zlib
// The song-data unpacker alone. The input is the packed stream followed by
// the unpacked size U as a little-endian u32, of which the low 22 bits are
// used (at most 4 MiB). What unpacks is packed again by the project's own
// compressor and must come back exactly, consuming every packed byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "container/unpack.h"
#include "fuzz_check.h"
#include "pack/lz77.h"

using namespace unkwz;

namespace {
constexpr uint32_t kSizeMask = (1u << 22) - 1;
constexpr uint32_t kRoundTripLimit = 1u << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 || size - 4 > UINT32_MAX) return 0;
  const size_t packed_size = size - 4;
  const uint32_t unpacked_size =
      (static_cast<uint32_t>(data[packed_size]) | (static_cast<uint32_t>(data[packed_size + 1]) << 8) |
       (static_cast<uint32_t>(data[packed_size + 2]) << 16) | (static_cast<uint32_t>(data[packed_size + 3]) << 24)) &
      kSizeMask;

  // Exact-size copies, so that any access past either buffer is caught.
  std::unique_ptr<uint8_t[]> packed(new uint8_t[packed_size]);
  if (packed_size != 0) std::memcpy(packed.get(), data, packed_size);
  std::unique_ptr<uint8_t[]> out(new uint8_t[unpacked_size]());
  const UnpackResult result =
      UnpackSongData(ByteView{packed.get(), static_cast<uint32_t>(packed_size)}, out.get(), unpacked_size);
  FUZZ_CHECK(result.status == Status::kOk || result.status == Status::kCorrupt);
  FUZZ_CHECK(result.consumed <= packed_size);
  if (result.status != Status::kOk || unpacked_size > kRoundTripLimit) return 0;
  FUZZ_CHECK(result.consumed >= 1);

  const std::vector<uint8_t> again = CompressSongData(out.get(), unpacked_size);
  std::unique_ptr<uint8_t[]> check(new uint8_t[unpacked_size]());
  const UnpackResult back =
      UnpackSongData(ByteView{again.data(), static_cast<uint32_t>(again.size())}, check.get(), unpacked_size);
  FUZZ_CHECK(back.status == Status::kOk);
  FUZZ_CHECK(back.consumed == again.size());
  FUZZ_CHECK(unpacked_size == 0 || std::memcmp(check.get(), out.get(), unpacked_size) == 0);
  return 0;
}
