#include "info.h"

#include <cstring>

#include "core/decode_context.h"
#include "container/parser.h"
#include "container/song.h"
#include "convert.h"
#include "naming.h"
#include "text_escape.h"

namespace unkwz {
namespace {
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

// Sample number (from 1) of the sample `offset` places from `index`, or 0
// when that is outside the table.
int64_t Neighbour(uint32_t index, int64_t offset, uint32_t count) {
  const int64_t target = static_cast<int64_t>(index) + offset;
  return target >= 0 && target < count ? target + 1 : 0;
}

// The same choice as the sample loader makes: the first compression bit
// decides, and a lossy block is Vorbis only when it begins with "OggS".
Storage StorageOf(const SampleRecord &sample, const std::vector<uint8_t> &file) {
  if (sample.length == 0) return Storage::kEmpty;
  if (sample.compressed_size < 0) return Storage::kShared;
  const uint16_t flags = sample.flags;
  if (flags & SMP_FLAG_LOSSY) {
    const uint64_t at = sample.data_offset;
    const bool ogg = at + 4 <= file.size() && std::memcmp(file.data() + at, "OggS", 4) == 0;
    if (!ogg) return Storage::kMpeg;
    return (flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS ? Storage::kVorbisSharedHeaders : Storage::kVorbis;
  }
  if (flags & SMP_FLAG_DELTA) return Storage::kDelta;
  if (flags & SMP_FLAG_PREDICTION) return Storage::kPrediction;
  if (flags & SMP_FLAG_OTHER_CODEC) return Storage::kOther;
  return Storage::kRaw;
}

SampleInfo DescribeSample(const SampleRecord &s, uint32_t index, uint32_t count, const std::vector<uint8_t> &file) {
  SampleInfo info{};
  info.number = index + 1;
  info.name = s.name != nullptr ? s.name : "";
  info.length = s.length;
  info.loop_start = s.loop_start;
  info.loop_end = s.loop_end;
  info.loop = (s.flags & SMP_FLAG_LOOP) != 0;
  info.pingpong = info.loop && (s.flags & SMP_FLAG_PINGPONG) != 0;
  info.sustain_start = s.sustain_start;
  info.sustain_end = s.sustain_end;
  info.sustain = (s.flags & SMP_FLAG_SUSTAIN) != 0;
  info.sustain_pingpong = info.sustain && (s.flags & SMP_FLAG_SUSTAIN_PINGPONG) != 0;
  info.bits = (s.flags & SMP_FLAG_16BIT) ? 16 : 8;
  info.channels = (s.flags & SMP_FLAG_STEREO) ? 2 : 1;
  info.storage = StorageOf(s, file);
  switch (info.storage) {
    case Storage::kShared: info.related = Neighbour(index, s.compressed_size, count); break;
    case Storage::kVorbisSharedHeaders: info.related = Neighbour(index, s.shared_header_source, count); break;
    default: break;
  }
  // A compressed size of 0 means the raw size, whatever the codec.
  if (info.storage != Storage::kEmpty && info.storage != Storage::kShared) {
    info.stored_bytes = s.compressed_size > 0 && info.storage != Storage::kRaw
                            ? static_cast<uint64_t>(s.compressed_size)
                            : static_cast<uint64_t>(s.length) * RawBytesPerFrame(s.flags);
  }
  return info;
}

std::string StorageText(const SampleInfo &s) {
  const std::string other = s.related > 0 ? "sample " + std::to_string(s.related) : "a sample outside the table";
  switch (s.storage) {
    case Storage::kEmpty: return "no data";
    case Storage::kRaw: return "raw";
    case Storage::kDelta: return "delta-coded";
    case Storage::kPrediction: return "prediction-coded";
    case Storage::kVorbis: return "Vorbis";
    case Storage::kVorbisSharedHeaders: return "Vorbis, headers shared with " + other;
    case Storage::kMpeg: return "MPEG (written as silence)";
    case Storage::kOther: return "other codec (written as silence)";
    case Storage::kShared: return "shares the data of " + other;
  }
  return "";
}

std::string LoopText(bool on, bool pingpong, uint32_t start, uint32_t end) {
  return std::to_string(start) + "-" + std::to_string(end) + (on ? (pingpong ? " ping-pong" : " on") : " off");
}

std::string LoopJson(bool on, bool pingpong, uint32_t start, uint32_t end) {
  return "{\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(end) + ",\"on\":" + (on ? "true" : "false") +
         ",\"pingpong\":" + (pingpong ? "true" : "false") + "}";
}

std::string Field(const char *key, uint64_t value) { return std::string("\"") + key + "\":" + std::to_string(value); }
std::string Field(const char *key, const std::string &json) { return std::string("\"") + key + "\":" + json; }
}  // namespace

std::string DescribeKwz(const std::vector<uint8_t> &bytes, const std::string &input, const std::string &output_dir,
                        SongInfo &info) {
  if (std::string problem = IdentityProblem(bytes); !problem.empty()) return problem;
  DecodeContext ctx{};
  ctx.input = MakeInputView(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ctx.skip_samples = true;  // the records are all this needs
  Song *song = nullptr;
  const Status status = ParseSong(ctx, &song);
  if (status == Status::kNoMemory) return "out of memory";
  if (status != Status::kOk) return "damaged data: the song data does not unpack or is cut short";

  const SongHeader &h = song->header;
  const ModuleFormat format = ChooseModuleFormat(h.flags);
  info.file = input;
  info.output = input == "-" ? "" : OutputPathFor(input, output_dir, format);
  info.kwz_version = bytes[3];
  info.format = LabelOf(format).label;
  info.format_title = LabelOf(format).title;
  info.name = song->name != nullptr ? song->name : "";
  info.channels = h.num_channels;
  info.orders = h.num_orders;
  info.patterns = h.num_patterns;
  info.tracks = h.num_tracks;
  info.instruments = h.num_instruments;
  info.samples.clear();
  for (uint32_t i = 0; i < h.num_samples; ++i) info.samples.push_back(DescribeSample(song->samples[i], i, h.num_samples, bytes));
  FreeSong(song);
  return {};
}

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
  for (const SampleInfo &s : info.samples) {
    out += "  sample " + std::to_string(s.number) + ": " + QuotedText(s.name) + ", " + std::to_string(s.length) +
           " frames, " + std::to_string(s.bits) + "-bit " + (s.channels == 2 ? "stereo" : "mono") + ", loop " +
           LoopText(s.loop, s.pingpong, s.loop_start, s.loop_end);
    if (s.sustain) out += ", sustain loop " + LoopText(s.sustain, s.sustain_pingpong, s.sustain_start, s.sustain_end);
    out += ", " + StorageText(s) + "\n";
  }
  return out;
}

std::string InfoJson(const SongInfo &info) {
  std::string out = "{" + Field("file", JsonString(info.file));
  out += "," + Field("output", info.output.empty() ? std::string("null") : JsonString(info.output));
  out += "," + Field("kwz_version", info.kwz_version);
  out += "," + Field("format", JsonString(info.format));
  out += "," + Field("name", JsonString(info.name));
  out += "," + Field("channels", info.channels);
  out += "," + Field("orders", info.orders);
  out += "," + Field("patterns", info.patterns);
  out += "," + Field("tracks", info.tracks);
  out += "," + Field("instruments", info.instruments);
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
    if (s.storage == Storage::kShared) out += "," + Field("shared_with", s.related > 0 ? std::to_string(s.related) : "null");
    if (s.storage == Storage::kVorbisSharedHeaders)
      out += "," + Field("headers_from", s.related > 0 ? std::to_string(s.related) : "null");
    out += "," + Field("stored_bytes", s.stored_bytes);
    out += "}";
  }
  return out + "]}\n";
}

}  // namespace unkwz
