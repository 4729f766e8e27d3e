// SPDX-License-Identifier: Zlib
#include "numbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace unkwz {
namespace {
bool AllDigits(const std::string &text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Digits to a number, false past `high` (so no overflow is possible).
bool DigitsValue(const std::string &text, size_t to, uint64_t high, uint64_t *value) {
  uint64_t n = 0;
  for (size_t i = 0; i < to; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (n > (high - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}
}  // namespace

bool ParseWholeNumber(const std::string &text, uint64_t low, uint64_t high, uint64_t *value) {
  uint64_t n = 0;
  if (!AllDigits(text, 0, text.size()) || !DigitsValue(text, text.size(), high, &n) || n < low) return false;
  *value = n;
  return true;
}

bool ParseRealNumber(const std::string &text, double low, double high, double *value) {
  // strtod also takes "nan", "inf", hexadecimal and leading spaces: only
  // plain decimal text is a number here.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v) || !(v >= low && v <= high)) return false;
  *value = v;
  return true;
}

bool ParseByteSize(const std::string &text, uint64_t high, uint64_t *value) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  uint64_t n = 0;
  if (!AllDigits(text, 0, digits) || !DigitsValue(text, digits, UINT64_MAX, &n)) return false;
  std::string unit = text.substr(digits);
  for (char &c : unit) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  static const char *const kUnits = "KMGT";
  int shifts = 0;
  if (!unit.empty() && unit != "B") {
    const char *at = std::strchr(kUnits, unit[0]);
    if (at == nullptr || *at == '\0') return false;
    const std::string rest = unit.substr(1);
    if (!rest.empty() && rest != "B" && rest != "IB") return false;
    shifts = static_cast<int>(at - kUnits) + 1;
  }
  for (int i = 0; i < shifts; ++i) {
    if (n > (UINT64_MAX >> 10)) return false;
    n <<= 10;
  }
  if (n == 0 || n > high) return false;
  *value = n;
  return true;
}

}  // namespace unkwz
