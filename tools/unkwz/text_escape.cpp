#include "text_escape.h"

#include <cstdio>

namespace {
bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

template <size_t N>
void AppendFormatted(std::string &out, const char *format, unsigned value) {
  char text[N];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}
}  // namespace

std::string JsonString(const std::string &bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (IsPrintableAscii(c)) {
      out += ch;
    } else {
      AppendFormatted<8>(out, "\\u%04x", c);
    }
  }
  return out + "\"";
}

std::string QuotedText(const std::string &bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (IsPrintableAscii(c)) {
      out += ch;
    } else {
      AppendFormatted<8>(out, "\\x%02x", c);
    }
  }
  return out + "\"";
}
