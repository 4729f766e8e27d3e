// SPDX-License-Identifier: Zlib
#include "text_escape.h"

#include <cstdio>

namespace unkwz {
namespace {
bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

template <size_t N>
void AppendFormatted(std::string &out, const char *format, unsigned value) {
  char text[N];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// Quotes the text, escaping quotes and backslashes, and every byte that is
// not printable ASCII with `escape` (a printf format taking the byte).
std::string Quoted(const std::string &bytes, const char *escape) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (IsPrintableAscii(c)) {
      out += ch;
    } else {
      AppendFormatted<8>(out, escape, c);
    }
  }
  return out + "\"";
}
}  // namespace

std::string JsonString(const std::string &bytes) { return Quoted(bytes, "\\u%04x"); }

std::string QuotedText(const std::string &bytes) { return Quoted(bytes, "\\x%02x"); }

}  // namespace unkwz
