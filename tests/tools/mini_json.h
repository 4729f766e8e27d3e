// SPDX-License-Identifier: Zlib
// A small strict JSON reader for checking the program's --json output: the
// whole text must be one value, strings read back to the bytes they stand
// for (\udcXX: the byte XX that was not valid UTF-8), numbers are whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace unkwz {
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  int64_t number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // The field `key` of an object; a null value when there is none.
  const Json &operator[](const std::string &key) const;
  const Json &operator[](size_t index) const;
};

// Parses `text`; false (with `error` set) when it is not exactly one JSON value.
bool ParseJson(const std::string &text, Json &value, std::string &error);

}  // namespace unkwz
