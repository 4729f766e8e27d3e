// SPDX-License-Identifier: Zlib
// The unpacker's fast loop against its careful one, the reference, on the
// input of the unpack target (laid out as unpack_input.h says). Both paths
// must give the same bytes, status and consumed count.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "container/unpack.h"
#include "fuzz_check.h"
#include "unpack_input.h"

using namespace unkwz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  UnpackInput input;
  if (!SplitUnpackInput(data, size, &input)) return 0;
  const UnpackRun careful = UnpackExact(data, input, UnpackPath::kCarefulOnly);
  const UnpackRun fast = UnpackExact(data, input, UnpackPath::kFast);
  FUZZ_CHECK(fast.result.status == careful.result.status);
  FUZZ_CHECK(fast.result.consumed == careful.result.consumed);
  FUZZ_CHECK(input.unpacked_size == 0 ||
             std::memcmp(fast.out.get(), careful.out.get(), input.unpacked_size) == 0);
  return 0;
}
