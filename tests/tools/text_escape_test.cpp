// SPDX-License-Identifier: Zlib
// Names as both programs write them: in JSON (valid UTF-8 as it is, other
// bytes as \udcXX) and in messages (as they are, or quoted with \xNN).
#include <gtest/gtest.h>

#include <string>

#include "text_escape.h"
#include "tools/mini_json.h"

namespace unkwz {
namespace {
struct JsonCase {
  const char *what;
  std::string bytes;
  std::string json;  // the literal, written out by hand
};

TEST(TextEscape, JsonKeepsValidUtf8AndMarksEveryOtherByte) {
  const JsonCase cases[] = {
      {"ASCII", "song.it", "\"song.it\""},
      {"JSON's own escapes", "a\"b\\c\n\x01\x1f", "\"a\\\"b\\\\c\\u000a\\u0001\\u001f\""},
      {"DEL needs none", "\x7f", "\"\x7f\""},
      {"two, three and four bytes", "\xc3\xbc\xe6\x97\xa5\xf0\x9f\x8e\xb5", "\"\xc3\xbc\xe6\x97\xa5\xf0\x9f\x8e\xb5\""},
      {"Latin-1", "caf\xe9", "\"caf\\udce9\""},
      {"overlong slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
      {"overlong in three bytes", "\xe0\x80\xaf", "\"\\udce0\\udc80\\udcaf\""},
      {"a surrogate encoded", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
      {"cut at the end", "x\xe6\x97", "\"x\\udce6\\udc97\""},
      {"a lone continuation byte, then ASCII", "\x80z", "\"\\udc80z\""},
      {"the last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
  };
  for (const JsonCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JsonString(c.bytes), c.json);
    // And the form reads back to the very bytes.
    Json value;
    std::string error;
    ASSERT_TRUE(ParseJson(JsonString(c.bytes), value, error)) << error;
    EXPECT_EQ(value.text, c.bytes);
  }
}

TEST(TextEscape, NamesAreQuotedOnlyWhenATerminalWouldMisreadThem) {
  const JsonCase cases[] = {
      {"plain", "a/b c.it", "a/b c.it"},
      {"UTF-8", "\xc3\xbc\xe6\x97\xa5.it", "\xc3\xbc\xe6\x97\xa5.it"},
      {"a newline", "a\nb", "\"a\\x0ab\""},
      {"an escape", "\x1b[2J", "\"\\x1b[2J\""},
      {"DEL", "a\x7f", "\"a\\x7f\""},
      {"a C1 control in UTF-8", "a\xc2\x9b" "2J", "\"a\\xc2\\x9b2J\""},
      {"a byte that is not UTF-8", "caf\xe9", "\"caf\\xe9\""},
      {"U+00A0 is no control", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
  };
  for (const JsonCase &c : cases) EXPECT_EQ(ShownName(c.bytes), c.json) << c.what;
}
}  // namespace

}  // namespace unkwz
