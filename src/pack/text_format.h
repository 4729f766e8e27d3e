// SPDX-License-Identifier: Zlib
// printf-style formatting into a string, for reports and messages.
#pragma once

#include <string>

namespace unkwz {
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace unkwz
