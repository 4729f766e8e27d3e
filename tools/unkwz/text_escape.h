// SPDX-License-Identifier: Zlib
// Names inside a KWZ file are untrusted bytes: shown only escaped, so that
// they can neither drive a terminal nor break a JSON document.
#pragma once

#include <string>

namespace unkwz {
// A JSON string literal, quotes included: '"' and '\' escaped, and every
// byte below 0x20 or from 0x7F up written as \u00XX (the byte as a code point).
std::string JsonString(const std::string &bytes);

// For a terminal, in double quotes: printable ASCII as it is, '"' and '\'
// escaped, every other byte as \xNN.
std::string QuotedText(const std::string &bytes);

}  // namespace unkwz
