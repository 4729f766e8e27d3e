// SPDX-License-Identifier: Zlib
#include "tools/mini_json.h"

#include <cctype>

namespace unkwz {
namespace {
// Turns JSON text into a tree of Json nodes by recursive descent and looks values up in it.
// ParseJson sets a Reader at offset 0 and asks it for one value; objects and arrays call back into
// the same method for their members, all moving one shared offset forward. A false result passes
// straight up through every level, and the message with its offset ends in the caller's error
// string. Lookups that find nothing return a reference to one shared null node.
const Json kNullJson{};

// The bytes a \uXXXX escape stands for: UTF-8 of the code point, except the
// lone low surrogates U+DC80 to U+DCFF, which the programs use for bytes
// that are not valid UTF-8 and which stand for the byte itself.
void AppendCodePoint(int code, std::string &out) {
  // Tested first, since these codes would otherwise take the three-byte branch below: 0xDC80 gives
  // the single byte 0x80.
  if (code >= 0xDC80 && code <= 0xDCFF) {
    out += static_cast<char>(code - 0xDC00);
  } else if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // The shift binds tighter than the OR: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Holds the text by reference, so the string must outlive the reader.
struct Reader {
  const std::string &s;
  size_t at = 0;
  std::string error;

  void SkipSpace() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
  }
  bool Fail(const std::string &why) {
    if (error.empty()) error = why + " at offset " + std::to_string(at);
    return false;
  }
  bool Literal(const char *word) {
    const std::string w = word;
    if (s.compare(at, w.size(), w) != 0) return Fail("expected " + w);
    at += w.size();
    return true;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Appends to `out` without clearing it, so callers pass an empty string.
  bool String(std::string &out) {
    if (at >= s.size() || s[at] != '"') return Fail("expected a string");
    ++at;
    for (;;) {
      if (at >= s.size()) return Fail("unterminated string");
      // Unsigned, so that bytes from 0x80 up are not taken for control bytes where char is signed.
      const unsigned char c = static_cast<unsigned char>(s[at++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("raw control byte in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at >= s.size()) return Fail("cut escape");
      const char e = s[at++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Checked once here, so the four reads below stay inside the text.
          if (at + 4 > s.size()) return Fail("cut \\u escape");
          int code = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = HexDigit(s[at++]);
            if (d < 0) return Fail("bad \\u escape");
            code = code * 16 + d;
          }
          AppendCodePoint(code, out);
          break;
        }
        default: return Fail("unknown escape");
      }
    }
  }
  // Expects a fresh node: numbers, text and items build on what `v` already holds, and null leaves
  // the kind as it is.
  bool Value(Json &v) {
    SkipSpace();
    if (at >= s.size()) return Fail("expected a value");
    const char c = s[at];
    if (c == '{') {
      v.kind = Json::Kind::kObject;
      ++at;
      SkipSpace();
      // The only place an empty object is accepted; after a comma a key must follow, so {"a":1,}
      // fails.
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        SkipSpace();
        std::string key;
        if (!String(key)) return false;
        // Must come before fields[key] below, which creates the entry.
        if (v.fields.count(key) != 0) return Fail("duplicate key " + key);
        SkipSpace();
        if (at >= s.size() || s[at] != ':') return Fail("expected ':'");
        ++at;
        if (!Value(v.fields[key])) return false;
        SkipSpace();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == '}') return ++at, true;
        return Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::kArray;
      ++at;
      SkipSpace();
      if (at < s.size() && s[at] == ']') return ++at, true;
      for (;;) {
        v.items.emplace_back();
        if (!Value(v.items.back())) return false;
        SkipSpace();
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == ']') return ++at, true;
        return Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::kString;
      return String(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = Json::Kind::kBool;
      v.boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return Literal("null");
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      v.kind = Json::Kind::kNumber;
      const bool negative = c == '-';
      if (negative) ++at;
      if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return Fail("bad number");
      // A lone 0 passes, as does -0, but 01 fails.
      if (s[at] == '0' && at + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[at + 1])))
        return Fail("leading zero");
      while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) v.number = v.number * 10 + (s[at++] - '0');
      if (negative) v.number = -v.number;
      if (at < s.size() && (s[at] == '.' || s[at] == 'e' || s[at] == 'E')) return Fail("fractions are not expected");
      return true;
    }
    return Fail("unexpected character");
  }
};
}  // namespace

// Never inserts, and a missing key gives a null node that can be indexed again, so a chain of
// lookups needs no checks between steps.
const Json &Json::operator[](const std::string &key) const {
  const auto found = fields.find(key);
  return found == fields.end() ? kNullJson : found->second;
}

const Json &Json::operator[](size_t index) const { return index < items.size() ? items[index] : kNullJson; }

// On failure `value` may hold the part read so far; on success `error` is left untouched.
bool ParseJson(const std::string &text, Json &value, std::string &error) {
  Reader reader{text, 0, {}};
  value = Json{};
  if (!reader.Value(value)) {
    error = reader.error;
    return false;
  }
  // Trailing space is allowed, anything else is not: "1 2" stops at offset 2.
  reader.SkipSpace();
  if (reader.at != text.size()) {
    error = "text after the value at offset " + std::to_string(reader.at);
    return false;
  }
  return true;
}

}  // namespace unkwz
