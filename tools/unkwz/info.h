// SPDX-License-Identifier: Zlib
// --info and --json: what a KWZ file holds, read from its song data alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/inspect.h"
#include "convert.h"

namespace unkwz {
using Storage = SampleStorage;

struct SampleInfo {
  uint32_t number;  // counted from 1, as trackers show them
  std::string name;
  uint32_t length;  // frames
  uint32_t loop_start, loop_end;
  bool loop, pingpong;
  uint32_t sustain_start, sustain_end;
  bool sustain, sustain_pingpong;
  unsigned bits;      // 8 or 16
  unsigned channels;  // 1 or 2
  Storage storage;
  int64_t related;        // kShared: the sample whose data it takes; kVorbisSharedHeaders: whose headers; 0: none in the table
  uint64_t stored_bytes;  // bytes of its block in the sample data area
  MpegDecoding mpeg;      // kMpeg: whether a conversion decodes it
};

struct SongInfo {
  std::string file;    // as the user named it
  std::string output;  // the name a conversion would write ("" for standard input)
  unsigned kwz_version;
  const char *format;  // "IT", "XM", ...
  const char *format_title;
  std::string name;
  unsigned channels, orders, patterns, tracks, instruments;
  std::vector<SampleInfo> samples;
  bool truncated;  // the file ends before its data does
};

// Parses the song data of a whole KWZ file without decoding any sample
// (but the first frames of MPEG samples, with `decode_mpeg`, to tell
// whether they decode). Returns "" and fills `info`, or the reason it
// cannot be read. `subfolder`: where below `output_dir` the module would
// go (-r -d).
std::string DescribeKwz(const std::vector<uint8_t> &bytes, const std::string &input, const std::string &output_dir,
                        const std::string &subfolder, uint64_t memory_limit, SongInfo &info, bool decode_mpeg = true);

std::string InfoText(const SongInfo &info);
// One JSON object on one line, with a newline.
std::string InfoJson(const SongInfo &info);
// The JSON record of a file that could not be read: {"file": ..., "error": ...}.
std::string ErrorJson(const std::string &file, const std::string &error);

// -l: the heading, one line per file, and the totals.
std::string ListHeading();
std::string ListLine(const std::string &file, const ConvertResult &result);
std::string ListTotals(size_t files, uint64_t kwz_bytes, uint64_t module_bytes);
std::string ListJson(const std::string &file, const ConvertResult &result);

}  // namespace unkwz
