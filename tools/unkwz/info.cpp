// SPDX-License-Identifier: Zlib
#include "info.h"


#include "convert.h"
#include "naming.h"
#include "text_escape.h"

namespace unkwz {
namespace {
// These strings are values in the JSON output that scripts may compare, so changing one changes
// the output format. The wording for people is in StorageText. The return after the switch covers
// values outside the enumeration.
const char *StorageKey(Storage storage) {
  switch (storage) {
    case Storage::kEmpty: return "empty";
    case Storage::kRaw: return "raw";
    case Storage::kDelta: return "delta";
    case Storage::kPrediction: return "prediction";
    case Storage::kVorbis: return "vorbis";
    case Storage::kVorbisSharedHeaders: return "vorbis-shared-headers";
    case Storage::kMpeg: return "mpeg";
    case Storage::kOther: return "other";
    case Storage::kShared: return "shared";
  }
  return "other";
}

// Copies the summary, name included, so that SongInfo stays valid after DescribeKwz releases the
// inspection. The index counts from 0 and the number from 1: index 0 becomes sample 1.
SampleInfo DescribeSample(const SampleSummary &s, uint32_t index) {
  SampleInfo info{};
  info.number = index + 1;
  info.name = s.name != nullptr ? s.name : "";
  info.length = s.length;
  info.loop_start = s.loop_start;
  info.loop_end = s.loop_end;
  info.loop = s.loop;
  info.pingpong = s.pingpong;
  info.sustain_start = s.sustain_start;
  info.sustain_end = s.sustain_end;
  info.sustain = s.sustain;
  info.sustain_pingpong = s.sustain_pingpong;
  info.bits = s.bits;
  info.channels = s.channels;
  info.storage = s.storage;
  info.related = s.related;
  info.stored_bytes = s.stored_bytes;
  info.mpeg = s.mpeg;
  return info;
}

// Why an MPEG sample is written as silence; none when it is decoded.
const char *MpegSilenceReason(MpegDecoding decoding) {
  // InfoJson uses the null result as its test for "decoded", so a new case that ends in silence
  // must return a text.
  switch (decoding) {
    case MpegDecoding::kNotAsked: return "--mpeg=silence";
    case MpegDecoding::kDecoded: return nullptr;
    case MpegDecoding::kUndecodable: return "no MPEG audio found in the block";
    case MpegDecoding::kUnavailable: return "libmpg123 cannot be loaded";
  }
  return nullptr;
}

std::string StorageText(const SampleInfo &s) {
  // Built for every sample but used only by the two storages that refer to another one. A related
  // number of 0 or less has no entry in the table to name.
  const std::string other = s.related > 0 ? "sample " + std::to_string(s.related) : "a sample outside the table";
  switch (s.storage) {
    case Storage::kEmpty: return "no data";
    case Storage::kRaw: return "raw";
    case Storage::kDelta: return "delta-coded";
    case Storage::kPrediction: return "prediction-coded";
    case Storage::kVorbis: return "Vorbis";
    case Storage::kVorbisSharedHeaders: return "Vorbis, headers shared with " + other;
    case Storage::kMpeg:
      // kDecoded must be tested first: MpegSilenceReason returns null for it, and a null pointer
      // may not be appended to a string.
      return s.mpeg == MpegDecoding::kDecoded ? "MPEG (decoded)"
                                              : std::string("MPEG (written as silence: ") + MpegSilenceReason(s.mpeg) + ")";
    case Storage::kOther: return "other codec (written as silence)";
    case Storage::kShared: return "shares the data of " + other;
  }
  return "";
}

// The bounds are printed even when the loop is off, and ping-pong shows only when it is on: 0 and
// 64 give "0-64 on", "0-64 ping-pong" or "0-64 off".
std::string LoopText(bool on, bool pingpong, uint32_t start, uint32_t end) {
  return std::to_string(start) + "-" + std::to_string(end) + (on ? (pingpong ? " ping-pong" : " on") : " off");
}

// Unlike LoopText, this reports pingpong on its own, so a loop that is off can still say
// "pingpong":true.
std::string LoopJson(bool on, bool pingpong, uint32_t start, uint32_t end) {
  return "{\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(end) + ",\"on\":" + (on ? "true" : "false") +
         ",\"pingpong\":" + (pingpong ? "true" : "false") + "}";
}

// The key goes in unescaped, so it must be a plain literal. A bool passed as the value would pick
// this overload and print 1 or 0, which is why callers pass the words true and false as strings.
std::string Field(const char *key, uint64_t value) { return std::string("\"") + key + "\":" + std::to_string(value); }
// The value must be JSON already: text has to go through JsonString first, while "null", "true"
// and whole objects are passed as they are.
std::string Field(const char *key, const std::string &json) { return std::string("\"") + key + "\":" + json; }
}  // namespace

// Does the same identity check as ConvertOne, then asks the decoder for the records without a
// module. On failure `info` is left untouched and the reason is returned. No accept_format is set,
// so whatever exists at the output path plays no part.
std::string DescribeKwz(const std::vector<uint8_t> &bytes, const std::string &input, const std::string &output_dir,
                        const std::string &subfolder, uint64_t memory_limit, SongInfo &info, bool decode_mpeg) {
  if (std::string problem = IdentityProblem(bytes); !problem.empty()) return problem;
  InspectOptions how;
  how.build_module = false;  // the records are all this needs
  how.memory_limit = memory_limit;
  how.decode_mpeg = decode_mpeg;
  KwzInspection found;
  InspectKwz(bytes.data(), static_cast<uint32_t>(bytes.size()), how, found);
  if (found.status != Status::kOk) {
    // The message is built from `found`, so it has to come before the release.
    const std::string problem = DecodeProblem(found, memory_limit);
    ReleaseInspection(found);
    return problem;
  }
  info.file = input;
  // The name depends on the format, so it can be worked out only after the parse. Nothing is
  // looked up or created at that path.
  info.output = input == "-" ? "" : OutputPathFor(input, output_dir, subfolder, found.format);
  info.kwz_version = found.kwz_version;
  info.format = LabelOf(found.format).label;
  info.format_title = LabelOf(found.format).title;
  info.name = found.name != nullptr ? found.name : "";
  info.channels = found.channels;
  info.orders = found.orders;
  info.patterns = found.patterns;
  info.tracks = found.tracks;
  info.instruments = found.instruments;
  info.truncated = found.truncated;
  // Samples are appended below, so a SongInfo used a second time would otherwise keep the old
  // ones.
  info.samples.clear();
  for (uint32_t i = 0; i < found.sample_count; ++i) info.samples.push_back(DescribeSample(found.samples[i], i));
  ReleaseInspection(found);
  return {};
}

// Optional parts appear only when they apply: the output name, the truncation line and the sustain
// loop. Standard input is shown by its display name here, whereas InfoJson keeps the "-" the user
// gave.
std::string InfoText(const SongInfo &info) {
  std::string out = DisplayName(info.file) + ": KWZ version " + std::to_string(info.kwz_version) + ", " +
                    info.format + " (" + info.format_title + ")";
  if (!info.output.empty()) out += ", becomes " + info.output;
  out += "\n";
  out += "  name:        " + QuotedText(info.name) + "\n";
  out += "  channels:    " + std::to_string(info.channels) + "\n";
  out += "  orders:      " + std::to_string(info.orders) + "\n";
  out += "  patterns:    " + std::to_string(info.patterns) + "\n";
  out += "  tracks:      " + std::to_string(info.tracks) + "\n";
  out += "  instruments: " + std::to_string(info.instruments) + "\n";
  out += "  samples:     " + std::to_string(info.samples.size()) + "\n";
  if (info.truncated) out += "  truncated:   the file ends early; what is missing is rebuilt as zeros\n";
  for (const SampleInfo &s : info.samples) {
    out += "  sample " + std::to_string(s.number) + ": " + QuotedText(s.name) + ", " + std::to_string(s.length) +
           " frames, " + std::to_string(s.bits) + "-bit " + (s.channels == 2 ? "stereo" : "mono") + ", loop " +
           LoopText(s.loop, s.pingpong, s.loop_start, s.loop_end);
    if (s.sustain) out += ", sustain loop " + LoopText(s.sustain, s.sustain_pingpong, s.sustain_start, s.sustain_end);
    out += ", " + StorageText(s) + "\n";
  }
  return out;
}

// Each field after the first brings its own leading comma, so a field can be added or left out
// without touching its neighbours. Both loops are written for each sample, on or off; the keys
// about shared data and MPEG appear only for the storages they describe.
std::string InfoJson(const SongInfo &info) {
  std::string out = "{" + Field("file", JsonString(info.file));
  // Standard input has no output name, and null tells a script so more clearly than an empty
  // string.
  out += "," + Field("output", info.output.empty() ? std::string("null") : JsonString(info.output));
  out += "," + Field("kwz_version", info.kwz_version);
  out += "," + Field("format", JsonString(info.format));
  out += "," + Field("name", JsonString(info.name));
  out += "," + Field("channels", info.channels);
  out += "," + Field("orders", info.orders);
  out += "," + Field("patterns", info.patterns);
  out += "," + Field("tracks", info.tracks);
  out += "," + Field("instruments", info.instruments);
  out += "," + Field("truncated", std::string(info.truncated ? "true" : "false"));
  out += ",\"samples\":[";
  for (size_t i = 0; i < info.samples.size(); ++i) {
    const SampleInfo &s = info.samples[i];
    if (i != 0) out += ",";
    out += "{" + Field("number", s.number);
    out += "," + Field("name", JsonString(s.name));
    out += "," + Field("length", s.length);
    out += "," + Field("loop", LoopJson(s.loop, s.pingpong, s.loop_start, s.loop_end));
    out += "," + Field("sustain", LoopJson(s.sustain, s.sustain_pingpong, s.sustain_start, s.sustain_end));
    out += "," + Field("bits", s.bits);
    out += "," + Field("channels", s.channels);
    out += "," + Field("storage", JsonString(StorageKey(s.storage)));
    // Null stands for a sample outside the table, so that a script does not look up a number 0
    // that no sample has.
    if (s.storage == Storage::kShared) out += "," + Field("shared_with", s.related > 0 ? std::to_string(s.related) : "null");
    if (s.storage == Storage::kVorbisSharedHeaders)
      out += "," + Field("headers_from", s.related > 0 ? std::to_string(s.related) : "null");
    if (s.storage == Storage::kMpeg) {
      const char *reason = MpegSilenceReason(s.mpeg);
      // Derived from the reason, so "decoded" and "silence_reason" cannot contradict each other:
      // exactly one of true and a text is present.
      out += "," + Field("decoded", std::string(reason == nullptr ? "true" : "false"));
      out += "," + Field("silence_reason", reason == nullptr ? std::string("null") : JsonString(reason));
    }
    out += "," + Field("stored_bytes", s.stored_bytes);
    out += "}";
  }
  return out + "]}\n";
}

// The "error" key sets this record apart: neither InfoJson nor ListJson writes one.
std::string ErrorJson(const std::string &file, const std::string &error) {
  return "{" + Field("file", JsonString(file)) + "," + Field("error", JsonString(error)) + "}\n";
}

namespace {
// Aligns to the right: "1234" at width 12 gets eight spaces in front. A longer text is kept whole
// and pushes the rest of its line to the right, since cutting it would show a wrong number.
std::string Column(const std::string &text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
}  // namespace

// The widths 12, 14, 8, 7, 10 and 9 are repeated in ListLine and summed up in ListTotals; change
// them in all three together. They add up to 60, so the names start after 62 characters.
std::string ListHeading() {
  return Column("kwz bytes", 12) + Column("module bytes", 14) + Column("format", 8) + Column("chans", 7) +
         Column("patterns", 10) + Column("samples", 9) + "  name\n";
}

// Expects a converted result: for others the format and module size are still defaults. RunList
// filters them out.
std::string ListLine(const std::string &file, const ConvertResult &r) {
  return Column(std::to_string(r.input_size), 12) + Column(std::to_string(r.output_size), 14) +
         Column(LabelOf(r.format).label, 8) + Column(std::to_string(r.channels), 7) +
         Column(std::to_string(r.patterns), 10) + Column(std::to_string(r.samples), 9) + "  " +
         DisplayName(file) + (r.truncated ? " (ends early)" : "") + "\n";
}

// The empty column of 34 spans format, channels, patterns and samples (8 + 7 + 10 + 9), which puts
// the file count under the file names.
std::string ListTotals(size_t files, uint64_t kwz_bytes, uint64_t module_bytes) {
  return Column(std::to_string(kwz_bytes), 12) + Column(std::to_string(module_bytes), 14) + Column("", 34) + "  " +
         std::to_string(files) + (files == 1 ? " file\n" : " files\n");
}

// Carries the song name, which the text list leaves out; "file" is the path as given, so standard
// input appears as "-".
std::string ListJson(const std::string &file, const ConvertResult &r) {
  std::string out = "{" + Field("file", JsonString(file));
  out += "," + Field("kwz_bytes", r.input_size);
  out += "," + Field("module_bytes", r.output_size);
  out += "," + Field("format", JsonString(LabelOf(r.format).label));
  out += "," + Field("channels", r.channels);
  out += "," + Field("patterns", r.patterns);
  out += "," + Field("samples", r.samples);
  out += "," + Field("name", JsonString(r.song_name));
  out += "," + Field("truncated", std::string(r.truncated ? "true" : "false"));
  return out + "}\n";
}

}  // namespace unkwz
