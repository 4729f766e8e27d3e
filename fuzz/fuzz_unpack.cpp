// SPDX-License-Identifier: Zlib
// The song-data unpacker alone, on the input laid out as unpack_input.h
// says. What unpacks is packed again by the project's own compressor and
// must come back exactly, consuming every packed byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "container/unpack.h"
#include "fuzz_check.h"
#include "pack/lz77.h"
#include "unpack_input.h"

using namespace unkwz;

namespace {
constexpr uint32_t kRoundTripLimit = 1u << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  UnpackInput input;
  if (!SplitUnpackInput(data, size, &input)) return 0;
  const uint32_t unpacked_size = input.unpacked_size;
  const UnpackRun run = UnpackExact(data, input, UnpackPath::kFast);
  const UnpackResult &result = run.result;
  FUZZ_CHECK(result.status == Status::kOk || result.status == Status::kCorrupt);
  FUZZ_CHECK(result.consumed <= input.packed_size);
  if (result.status != Status::kOk || unpacked_size > kRoundTripLimit) return 0;
  FUZZ_CHECK(result.consumed >= 1);

  const std::vector<uint8_t> again = CompressSongData(run.out.get(), unpacked_size);
  std::unique_ptr<uint8_t[]> check(new uint8_t[unpacked_size]());
  const UnpackResult back =
      UnpackSongData(ByteView{again.data(), static_cast<uint32_t>(again.size())}, check.get(), unpacked_size);
  FUZZ_CHECK(back.status == Status::kOk);
  FUZZ_CHECK(back.consumed == again.size());
  FUZZ_CHECK(unpacked_size == 0 || std::memcmp(check.get(), run.out.get(), unpacked_size) == 0);
  return 0;
}
