// SPDX-License-Identifier: Zlib
// Numeric option values, read the same strict way in both programs: the
// whole text must be the number, and a value outside its documented range
// (NaN and infinities included) is refused, never clamped.
#pragma once

#include <cstdint>
#include <string>

namespace unkwz {
// Decimal digits only (no sign, no spaces), from `low` to `high`.
bool ParseWholeNumber(const std::string &text, uint64_t low, uint64_t high, uint64_t *value);

// A decimal number ("0.4", "-0.1", "1e-1"), finite and from `low` to `high`.
bool ParseRealNumber(const std::string &text, double low, double high, double *value);

// "512M", "2G", "100000", "64KiB": bytes, with an optional binary unit (K,
// M, G, T; "B" or "iB" may follow), from 1 to `high`. Both programs'
// --memory-limit.
bool ParseByteSize(const std::string &text, uint64_t high, uint64_t *value);

}  // namespace unkwz
