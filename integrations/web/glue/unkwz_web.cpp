// SPDX-License-Identifier: Zlib
// What the WebAssembly module exports besides the library's three
// functions: the header test (an inline function in unkwz.h, so it needs a
// body here), what a file holds (as `unkwz --info` shows it, as JSON text),
// a decode that gives the module and those facts from one pass over the
// file (as the command-line program decodes), and the bytes the allocator
// holds, by which the tests see that every decode gave its memory back.
// Only the web build has these; the shared library keeps its three exports.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/inspect.h"
#include "container/unpack.h"
#include "unkwz.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {
using namespace unkwz;

// A growing text buffer. Out of memory makes it `failed`, and the caller
// returns nothing rather than a cut JSON text.
struct Text {
  char *data = nullptr;
  size_t length = 0, capacity = 0;
  bool failed = false;
};

void Append(Text &t, const char *bytes, size_t count) {
  if (t.failed) return;
  if (t.length + count + 1 > t.capacity) {
    size_t wanted = t.capacity == 0 ? 1024 : t.capacity * 2;
    while (wanted < t.length + count + 1) wanted *= 2;
    char *grown = static_cast<char *>(std::realloc(t.data, wanted));
    if (grown == nullptr) {
      t.failed = true;
      return;
    }
    t.data = grown;
    t.capacity = wanted;
  }
  std::memcpy(t.data + t.length, bytes, count);
  t.length += count;
  t.data[t.length] = '\0';
}

void Append(Text &t, const char *text) { Append(t, text, std::strlen(text)); }

void AppendNumber(Text &t, uint64_t value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Append(t, digits + sizeof digits - n, n);
}

void Field(Text &t, const char *key, uint64_t value) {
  Append(t, ",\"");
  Append(t, key);
  Append(t, "\":");
  AppendNumber(t, value);
}

void Flag(Text &t, const char *key, bool value) {
  Append(t, ",\"");
  Append(t, key);
  Append(t, value ? "\":true" : "\":false");
}

// Names in modules are bytes in the tracker's code page, not UTF-8: every
// byte outside printable ASCII becomes \u00XX, so the reader gets each byte
// as one character (Latin-1) and nothing is lost or replaced.
void String(Text &t, const char *key, const char *value) {
  static const char hex[] = "0123456789abcdef";
  Append(t, ",\"");
  Append(t, key);
  Append(t, "\":\"");
  for (const char *p = value != nullptr ? value : ""; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      Append(t, p, 1);
    } else {
      const char escaped[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 15]};
      Append(t, escaped, 6);
    }
  }
  Append(t, "\"");
}

const char *FormatKey(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kIt: return "it";
    case ModuleFormat::kXm: return "xm";
    case ModuleFormat::kS3m: return "s3m";
    case ModuleFormat::kMod: return "mod";
    case ModuleFormat::kMtm: return "mtm";
  }
  return "xm";
}

const char *StorageKey(SampleStorage storage) {
  switch (storage) {
    case SampleStorage::kEmpty: return "empty";
    case SampleStorage::kRaw: return "raw";
    case SampleStorage::kDelta: return "delta";
    case SampleStorage::kPrediction: return "prediction";
    case SampleStorage::kVorbis: return "vorbis";
    case SampleStorage::kVorbisSharedHeaders: return "vorbis-shared-headers";
    case SampleStorage::kMpeg: return "mpeg";
    case SampleStorage::kOther: return "other";
    case SampleStorage::kShared: return "shared";
  }
  return "other";
}

const char *StatusKey(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kNotKwz: return "not-kwz";
    case Status::kCorrupt: return "corrupt";
    case Status::kNoMemory: return "no-memory";
  }
  return "corrupt";
}

const char *RefusalKey(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone: return "none";
    case Refusal::kBlockTooLarge: return "block-too-large";
    case Refusal::kOutputTooLarge: return "output-too-large";
    case Refusal::kOverLimit: return "over-limit";
    case Refusal::kTooMuchWork: return "too-much-work";
  }
  return "none";
}

void Loop(Text &t, const char *key, bool on, bool pingpong, uint32_t start, uint32_t end) {
  Append(t, ",\"");
  Append(t, key);
  Append(t, "\":{\"on\":");
  Append(t, on ? "true" : "false");
  Flag(t, "pingpong", pingpong);
  Field(t, "start", start);
  Field(t, "end", end);
  Append(t, "}");
}

void Sample(Text &t, const SampleSummary &s, uint32_t number) {
  Append(t, number == 1 ? "{" : ",{");
  Append(t, "\"number\":");
  AppendNumber(t, number);
  String(t, "name", s.name);
  Field(t, "length", s.length);
  Field(t, "bits", s.bits);
  Field(t, "channels", s.channels);
  Loop(t, "loop", s.loop, s.pingpong, s.loop_start, s.loop_end);
  Loop(t, "sustain", s.sustain, s.sustain_pingpong, s.sustain_start, s.sustain_end);
  String(t, "storage", StorageKey(s.storage));
  Field(t, "related", s.related > 0 ? static_cast<uint64_t>(s.related) : 0);
  Field(t, "stored_bytes", s.stored_bytes);
  Append(t, "}");
}
}  // namespace

// The library's header test on data[0, size).
WEB_EXPORT int unkwz_web_probe(const void *data, uint32_t size) { return UNKWZ_Probe(data, size); }

namespace {
// The facts of an inspection as a JSON object (free() it), or null when the
// text finds no memory. A failed decode gives its status and, where a size
// was refused, which and how large.
char *Describe(const KwzInspection &found) {
  Text t;
  Append(t, "{\"status\":\"");
  Append(t, StatusKey(found.status));
  Append(t, "\"");
  String(t, "refusal", RefusalKey(found.refusal));
  Field(t, "refused_size", found.refused_size);
  Field(t, "newest_version", NewestKwzVersion());
  if (found.status == Status::kOk && found.records_read) {
    Field(t, "kwz_version", found.kwz_version);
    String(t, "format", FormatKey(found.format));
    String(t, "name", found.name);
    Field(t, "channels", found.channels);
    Field(t, "orders", found.orders);
    Field(t, "patterns", found.patterns);
    Field(t, "tracks", found.tracks);
    Field(t, "instruments", found.instruments);
    Flag(t, "truncated", found.truncated);
    Append(t, ",\"samples\":[");
    for (uint32_t i = 0; i < found.sample_count; ++i) Sample(t, found.samples[i], i + 1);
    Append(t, "]");
  }
  Append(t, "}");
  if (t.failed) {
    std::free(t.data);
    return nullptr;
  }
  return t.data;
}

// What unkwz_web_decode returns: four words the caller reads (at offsets
// 0, 4, 8 and 12), then what they point into.
struct WebDecode {
  uint32_t result;        // the library's result: 0, 2 or 3
  const uint8_t *module;  // the rebuilt module, with result 0
  uint32_t module_length;
  char *facts;            // Describe() of the decode; null without memory
  KwzInspection inspection;
};
static_assert(sizeof(void *) == 4 && offsetof(WebDecode, facts) == 12, "the layout JavaScript reads");
}  // namespace

// What the KWZ file in data[0, size) holds, read from its records without
// decoding a sample (JSON text; free() it), or null without memory.
WEB_EXPORT char *unkwz_web_inspect(const uint8_t *data, uint32_t size) {
  InspectOptions how;
  how.build_module = false;
  KwzInspection found;
  InspectKwz(data, size, how, found);
  char *facts = Describe(found);
  ReleaseInspection(found);
  return facts;
}

// Rebuilds the module and reads the facts in the same pass; the result is
// UNKWZ_Decode's for the same file and flags (UNKWZ_SKIP_SAMPLES only: MPEG
// samples stay silent). Null without memory for the record itself; release
// with unkwz_web_release.
WEB_EXPORT WebDecode *unkwz_web_decode(const uint8_t *data, uint32_t size, uint32_t flags) {
  void *room = std::malloc(sizeof(WebDecode));
  if (room == nullptr) return nullptr;
  auto *d = new (room) WebDecode{};
  if (!IsKwzSignature(data, size)) {
    d->result = UNKWZ_RESULT_NOT_KWZ;
  } else {
    InspectOptions how;
    how.skip_samples = (flags & UNKWZ_SKIP_SAMPLES) != 0;
    InspectKwz(data, size, how, d->inspection);
    d->result = static_cast<uint32_t>(PublicResult(d->inspection.status));
    d->module = d->inspection.module;
    d->module_length = d->inspection.module_length;
  }
  d->facts = Describe(d->inspection);
  return d;
}

WEB_EXPORT void unkwz_web_release(WebDecode *d) {
  if (d == nullptr) return;
  std::free(d->facts);
  ReleaseInspection(d->inspection);
  d->~WebDecode();
  std::free(d);
}

// Bytes the allocator has handed out and not had back.
WEB_EXPORT uint32_t unkwz_web_heap_in_use() { return static_cast<uint32_t>(mallinfo().uordblks); }
