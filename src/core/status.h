// SPDX-License-Identifier: Zlib
// Internal result values. Only the driver turns them into the three public
// result codes; everything below it passes them up unchanged.
#pragma once

#include <cstdint>

namespace unkwz {
enum class Status : uint8_t {
  kOk,
  kNotKwz,    // wrong magic or unknown version: public result 2
  kCorrupt,   // the song data does not unpack or its header is cut: result 3
  kNoMemory,  // an allocation failed or an output would not fit 32 bits: result 3
};

// Why a decode refused what it was asked for, when it did: the file asks for
// more than any real module needs, or more than the caller allows. The
// public result stays 3; programs on the internal interface can say which.
enum class Refusal : uint8_t {
  kNone,
  kBlockTooLarge,   // one buffer of 2^31 bytes or more
  kOutputTooLarge,  // a module of 2^32 bytes or more
  kOverLimit,       // more in all than the context's memory limit
  kTooMuchWork,     // more decoding work than a file of its size can justify
};

#define UNKWZ_RETURN_IF(condition, status) \
  do {                                     \
    if (condition) return (status);        \
  } while (0)

#define UNKWZ_FORWARD_IF_ERROR(expression)         \
  do {                                             \
    const Status forwarded_status_ = (expression); \
    if (forwarded_status_ != Status::kOk) return forwarded_status_; \
  } while (0)

inline int PublicResult(Status status) {
  switch (status) {
    case Status::kOk: return 0;
    case Status::kNotKwz: return 2;
    default: return 3;
  }
}

}  // namespace unkwz
