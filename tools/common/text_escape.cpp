// SPDX-License-Identifier: Zlib
#include "text_escape.h"

#include <cstdint>
#include <cstdio>

namespace unkwz {
namespace {
bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendHex(std::string &out, const char *format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// starts none: overlong forms, surrogates and code points past U+10FFFF are
// not valid.
size_t Utf8SequenceAt(const std::string &s, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return 0;
  if (at + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(k) & 0x3F);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  return length;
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
      AppendHex(out, escape, c);
    }
  }
  return out + "\"";
}
}  // namespace

std::string JsonString(const std::string &bytes) {
  std::string out = "\"";
  for (size_t at = 0; at < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    const size_t length = Utf8SequenceAt(bytes, at);
    if (length == 0) {
      AppendHex(out, "\\udc%02x", c);
      ++at;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += bytes[at++];
    } else if (c < 0x20) {
      AppendHex(out, "\\u%04x", c);
      ++at;
    } else {
      out.append(bytes, at, length);
      at += length;
    }
  }
  return out + "\"";
}

std::string QuotedText(const std::string &bytes) { return Quoted(bytes, "\\x%02x"); }

std::string ShownName(const std::string &bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    const size_t length = Utf8SequenceAt(bytes, at);
    // A byte outside UTF-8 reaches an 8-bit terminal as it is (0x9b is its
    // CSI), and so may U+0080 to U+009F, the C1 controls, on a UTF-8 one.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0;
    if (length == 0 || c1 || IsControl(c)) return QuotedText(bytes);
    at += length;
  }
  return bytes;
}

}  // namespace unkwz
