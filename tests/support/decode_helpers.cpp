// SPDX-License-Identifier: Zlib
#include "support/decode_helpers.h"

#include <gtest/gtest.h>

#include "unkwz.h"

namespace unkwz {
// Runs UNKWZ_Decode on a copy, with data and length carrying the packed input in and the decoded
// output out. On success data points to the library's buffer, so its bytes are copied into the
// outcome before UNKWZ_Free releases it.
DecodeOutcome DecodeWithLibrary(const std::vector<uint8_t> &kwz, uint32_t flags) {
  std::vector<uint8_t> input = kwz;
  void *data = input.data();
  uint32_t length = static_cast<uint32_t>(input.size());
  DecodeOutcome outcome{UNKWZ_Decode(&data, &length, flags), {}};
  EXPECT_EQ(input, kwz) << "the caller's KWZ buffer was changed";
  if (outcome.result == UNKWZ_RESULT_OK) {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    outcome.module.assign(bytes, bytes + length);
    UNKWZ_Free(data);
  } else {
    EXPECT_EQ(data, static_cast<void *>(input.data()));
    EXPECT_EQ(length, input.size());
  }
  return outcome;
}

}  // namespace unkwz
