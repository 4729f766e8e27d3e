// SPDX-License-Identifier: Zlib
// Names are untrusted bytes, file names and names stored inside files alike:
// shown only escaped, so that they can neither drive a terminal nor break a
// JSON document.
#pragma once

#include <string>

namespace unkwz {
// A JSON string literal, quotes included. Valid UTF-8 is written as it is;
// only what JSON requires is escaped ('"', '\' and bytes below 0x20). A byte
// that is not part of valid UTF-8 is written as the lone low surrogate
// \udcXX (XX the byte, 80 to ff): a code point that valid UTF-8 never
// yields, so the form is reversible (Python reads it back with
// errors="surrogateescape").
std::string JsonString(const std::string &bytes);

// For a terminal, in double quotes: printable ASCII as it is, '"' and '\'
// escaped, every other byte as \xNN.
std::string QuotedText(const std::string &bytes);

// A name for a message or a table: as it is when it is UTF-8 without
// controls, else QuotedText: a control byte (a newline, an escape, DEL, a C1
// control) or a byte that is not UTF-8 would break the line or drive the
// terminal.
std::string ShownName(const std::string &bytes);

}  // namespace unkwz
