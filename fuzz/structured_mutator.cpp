// SPDX-License-Identifier: Zlib
// The structure-aware mutator of the whole-file target. Byte flips in a KWZ
// file mostly break the LZ77 stream and end in a clean failure, so instead
// the song data is unpacked, changed where its structure is (the counts of
// the song header, song flags, order and pattern tables, track events,
// instrument and sample records, texts, plugin data), packed again by the
// project's own compressor and given a fresh container header. The parser,
// the track layer, the loader and every writer then see deep, valid-looking
// but hostile songs. Inputs that do not unpack get libFuzzer's own mutations.
//
// An input is a KWZ file followed by one byte of decode flags (see
// fuzz_decode.cpp); the mutator keeps that layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "container/song.h"
#include "pack/kwz_file.h"
#include "song_layout.h"

using namespace unkwz;

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {
// Larger song data is left to byte mutations: packing it again would cost
// more than the deeper input is worth.
constexpr uint32_t kMaxSongData = 1u << 18;

struct Rng {
  std::minstd_rand engine;
  explicit Rng(unsigned seed) : engine(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  T Pick(const T (&table)[N]) {
    return table[Below(N)];
  }
};

using Bytes = std::vector<uint8_t>;

// Values where counts and sizes change meaning: the limits of each format's
// tables, the widths of the fields, and the signed boundaries.
constexpr uint32_t kInteresting[] = {0,    1,      2,      3,      4,      7,          8,          15,
                                     16,   17,     24,     25,     26,     31,         32,         33,
                                     63,   64,     65,     99,     100,    119,        120,        127,
                                     128,  129,    253,    254,    255,    256,        257,        1279,
                                     1280, 4095,   4096,   31999,  32000,  0x7FFF,     0x8000,     0xFFFE,
                                     0xFFFF, 0x10000, 0x40000000, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

uint32_t Get(const Bytes &d, size_t offset, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    if (offset + i < d.size()) v |= static_cast<uint32_t>(d[offset + i]) << (8 * i);
  }
  return v;
}

void Put(Bytes &d, size_t offset, size_t width, uint32_t v) {
  for (size_t i = 0; i < width; ++i) {
    if (offset + i < d.size()) d[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

uint32_t NewValue(Rng &rng, uint32_t current) {
  switch (rng.Below(5)) {
    case 0: return current + 1 + rng.Below(4);
    case 1: return current - 1 - rng.Below(4);
    case 2: return current ^ (1u << rng.Below(32));
    case 3: return static_cast<uint32_t>(rng.engine());
    default: return rng.Pick(kInteresting);
  }
}

void Mutate(Rng &rng, Bytes &d, size_t offset, size_t width) { Put(d, offset, width, NewValue(rng, Get(d, offset, width))); }

void Insert(Bytes &d, size_t offset, const Bytes &bytes) {
  offset = std::min(offset, d.size());
  d.insert(d.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin(), bytes.end());
}

Bytes RandomBytes(Rng &rng, size_t n) {
  Bytes bytes(n);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng.engine());
  return bytes;
}

// ---- the song header and its tables ----------------------------------------

void MutateHeaderField(Rng &rng, Bytes &d, const SongLayout &l) {
  namespace sh = song_header;
  static const struct {
    size_t offset, width;
  } kFields[] = {{sh::kChannels, 1}, {sh::kOrders, 2},       {sh::kRestart, 2},       {sh::kPatterns, 2},
                 {sh::kTracks, 2},   {sh::kInstruments, 2},  {sh::kSamples, 2},       {sh::kSpeed, 1},
                 {sh::kTempo, 1},    {sh::kGlobalVolume, 1}, {sh::kPanSeparation, 1}, {sh::kMixVolume, 1}};
  const auto field = rng.Pick(kFields);
  Mutate(rng, d, l.header_offset + field.offset, field.width);
}

void MutateSongFlags(Rng &rng, Bytes &d, const SongLayout &l) {
  static const uint32_t kFlags[] = {SONG_FLAG_LINEAR_SLIDES,   SONG_FLAG_S3M,           SONG_FLAG_S3M_FAST_SLIDES,
                                    SONG_FLAG_MTM,             SONG_FLAG_AMIGA_LIMITS,  SONG_FLAG_MOD,
                                    SONG_FLAG_IT,              SONG_FLAG_INSTRUMENT_MODE, SONG_FLAG_NO_COMPAT_GXX,
                                    SONG_FLAG_NO_OLD_EFFECTS,  SONG_FLAG_ALT_TRACKER_NAME, SONG_FLAG_PLUGINS,
                                    SONG_FLAG_IT_BIT12};
  const size_t at = l.header_offset + song_header::kFlags;
  uint32_t flags = Get(d, at, 4);
  if (rng.OneIn(4)) {
    // Change format outright: the format bits decide the writer.
    static const uint32_t kFormats[] = {0, SONG_FLAG_IT, SONG_FLAG_S3M, SONG_FLAG_MOD, SONG_FLAG_MTM};
    flags = (flags & ~(SONG_FLAG_IT | SONG_FLAG_S3M | SONG_FLAG_MOD | SONG_FLAG_MTM)) | rng.Pick(kFormats);
  } else {
    flags ^= rng.OneIn(8) ? (1u << rng.Below(32)) : rng.Pick(kFlags);
  }
  Put(d, at, 4, flags);
}

void MutateChannelTables(Rng &rng, Bytes &d, const SongLayout &l) {
  namespace sh = song_header;
  switch (rng.Below(4)) {
    case 0: Mutate(rng, d, l.header_offset + sh::kChannelVolume + rng.Below(64), 1); break;
    case 1: {
      static const uint8_t kPans[] = {0, 0x20, 0x7F, 0x80, 0xD0, 0xFF};
      Put(d, l.header_offset + sh::kChannelPan + rng.Below(64), 1, rng.Pick(kPans));
      break;
    }
    case 2: Mutate(rng, d, l.header_offset + sh::kSfxMacros + rng.Below(16), 1); break;
    default: Mutate(rng, d, l.header_offset + sh::kFixedMacros + 2 * rng.Below(128), 2); break;
  }
}

void MutateOrders(Rng &rng, Bytes &d, const SongLayout &l) {
  if (l.orders == 0) return;
  static const uint8_t kMarkers[] = {0, 1, 2, 0xFE, 0xFF};
  const size_t at = l.orders_offset + rng.Below(l.orders);
  Put(d, at, 1, rng.OneIn(2) ? rng.Pick(kMarkers) : NewValue(rng, Get(d, at, 1)));
}

void MutatePatternTables(Rng &rng, Bytes &d, const SongLayout &l) {
  if (l.patterns == 0) return;
  if (rng.OneIn(2) && l.channels != 0) {
    const size_t cell = rng.Below(static_cast<uint32_t>(l.patterns) * l.channels);
    const uint32_t track = rng.OneIn(2) ? rng.Below(l.tracks + 2u) : NewValue(rng, Get(d, l.pattern_tracks_offset + 2 * cell, 2));
    Put(d, l.pattern_tracks_offset + 2 * cell, 2, track);
  } else {
    static const uint16_t kRows[] = {0, 1, 2, 15, 16, 32, 63, 64, 65, 128, 200, 255, 256, 257, 1000};
    const size_t at = l.pattern_rows_offset + 2 * rng.Below(l.patterns);
    Put(d, at, 2, rng.OneIn(4) ? NewValue(rng, Get(d, at, 2)) : rng.Pick(kRows));
  }
}

// ---- tracks ----------------------------------------------------------------

// Offsets of the event headers of a track, up to its terminator.
std::vector<size_t> EventHeaders(const Bytes &d, size_t start, uint32_t present) {
  std::vector<size_t> headers;
  size_t pos = start;
  const size_t end = start + present;
  while (pos < end) {
    headers.push_back(pos);
    const uint8_t h = d[pos];
    if (h == 0) break;
    pos += 1 + 2 * static_cast<size_t>(h & 0x0F);
  }
  return headers;
}

Bytes RandomEvent(Rng &rng) {
  const uint32_t rows = rng.OneIn(8) ? 0 : 1 + rng.Below(15);
  const uint32_t commands = rng.OneIn(8) ? rng.Below(16) : 1 + rng.Below(3);
  Bytes event{static_cast<uint8_t>((rows << 4) | commands)};
  for (uint32_t c = 0; c < commands; ++c) {
    // Mostly the ids that mean something, now and then the ones that do not.
    event.push_back(static_cast<uint8_t>(rng.OneIn(16) ? rng.engine() : rng.Below(53)));
    event.push_back(static_cast<uint8_t>(rng.OneIn(2) ? rng.Pick(kInteresting) : rng.engine()));
  }
  return event;
}

// Inserts bytes into a track's event stream and counts them in its length.
void InsertIntoTrack(Bytes &d, const TrackSpan &t, size_t at, const Bytes &bytes) {
  Insert(d, at, bytes);
  Put(d, t.length_offset, 4, t.stored_length + static_cast<uint32_t>(bytes.size()));
}

void MutateTrack(Rng &rng, Bytes &d, const SongLayout &l) {
  if (l.track_spans.empty()) return;
  const TrackSpan &t = l.track_spans[rng.Below(static_cast<uint32_t>(l.track_spans.size()))];
  const size_t start = t.length_offset + 4;
  const std::vector<size_t> headers = EventHeaders(d, start, t.present);
  switch (rng.Below(7)) {
    case 0:  // a stored length that disagrees with the bytes
      Mutate(rng, d, t.length_offset, 4);
      return;
    case 1:  // a new event anywhere in the stream
      InsertIntoTrack(d, t, headers.empty() ? start : headers[rng.Below(static_cast<uint32_t>(headers.size()))],
                      RandomEvent(rng));
      return;
    case 2:  // many events that cover no row: a lookup must not pay for them again and again
    {
      Bytes run;
      const uint32_t events = 1 + rng.Below(rng.OneIn(4) ? 60000 : 200);
      for (uint32_t e = 0; e < events; ++e) run.insert(run.end(), {0x01, 0x01, 0x00});
      InsertIntoTrack(d, t, start, run);
      return;
    }
    default: break;
  }
  if (headers.empty()) return;
  const size_t h = headers[rng.Below(static_cast<uint32_t>(headers.size()))];
  const uint32_t commands = d[h] & 0x0F;
  if (commands == 0 || rng.OneIn(3)) {
    d[h] = static_cast<uint8_t>(rng.OneIn(2) ? rng.engine() : (d[h] & 0x0F) | (rng.Below(16) << 4));
  } else {
    const size_t pair = h + 1 + 2 * rng.Below(commands);
    if (rng.OneIn(2)) {
      Put(d, pair, 1, rng.OneIn(8) ? rng.engine() : rng.Below(53));
    } else {
      Mutate(rng, d, pair + 1, 1);
    }
  }
}

// ---- instruments and samples --------------------------------------------------

void MutateEnvelope(Rng &rng, Bytes &d, size_t envelope) {
  switch (rng.Below(4)) {
    case 0: Put(d, envelope + 1, 1, rng.OneIn(2) ? 25 + rng.Below(3) : rng.engine()); break;  // node count
    case 1: Mutate(rng, d, envelope + 2 + rng.Below(4), 1); break;                              // loop nodes
    case 2: Put(d, envelope, 1, rng.engine()); break;                                          // flags
    default: Mutate(rng, d, envelope + 6 + 2 * rng.Below(2 * kEnvelopeNodes), 2); break;         // a node
  }
}

void MutateInstrument(Rng &rng, Bytes &d, const SongLayout &l) {
  if (l.instrument_records.empty()) return;
  const size_t record = l.instrument_records[rng.Below(static_cast<uint32_t>(l.instrument_records.size()))];
  switch (rng.Below(5)) {
    case 0: {  // the sample map: notes and samples out of range
      const size_t entry = record + 4 + 4 * rng.Below(kSampleMapEntries);
      const bool sample = rng.OneIn(2);
      Put(d, entry + (sample ? 2 : 0), 2, rng.OneIn(2) ? rng.Pick(kInteresting) : rng.Below(l.samples + 2u));
      return;
    }
    case 1:
    case 2: {
      static const size_t kEnvelopes[] = {484, 590, 696};
      MutateEnvelope(rng, d, record + rng.Pick(kEnvelopes));
      return;
    }
    case 3: Put(d, record, 4, Get(d, record, 4) ^ (1u << rng.Below(3))); return;  // flags
    default: Mutate(rng, d, record + 802 + rng.Below(24), rng.OneIn(2) ? 1 : 2); return;
  }
}

void MutateSample(Rng &rng, Bytes &d, const SongLayout &l) {
  namespace sr = sample_record;
  if (l.sample_spans.empty()) return;
  const uint32_t index = rng.Below(static_cast<uint32_t>(l.sample_spans.size()));
  const SampleSpan &s = l.sample_spans[index];
  const size_t r = s.record_offset;
  switch (rng.Below(8)) {
    case 0: {  // codec, width, channels and loop bits
      static const uint16_t kBits[] = {SMP_FLAG_16BIT,  SMP_FLAG_LOOP,  SMP_FLAG_PINGPONG,   SMP_FLAG_SUSTAIN,
                                       SMP_FLAG_SUSTAIN_PINGPONG, SMP_FLAG_STEREO, SMP_FLAG_LOSSY,
                                       SMP_FLAG_DELTA,  SMP_FLAG_PREDICTION, SMP_FLAG_OTHER_CODEC};
      const uint32_t flags = Get(d, r + sr::kFlags, 2) ^ rng.Pick(kBits);
      Put(d, r + sr::kFlags, 2, flags);
      // Keep the records after it in step, unless this time they should slip.
      const bool source_now = (flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS;
      if (source_now != s.has_header_source && !rng.OneIn(4)) {
        if (source_now) {
          Insert(d, r + kSampleRecordSize, {static_cast<uint8_t>(rng.OneIn(2) ? 0xFF : rng.engine()), 0xFF});
        } else if (r + kSampleRecordSize + 2 <= d.size()) {
          d.erase(d.begin() + static_cast<std::ptrdiff_t>(r + kSampleRecordSize),
                  d.begin() + static_cast<std::ptrdiff_t>(r + kSampleRecordSize + 2));
        }
      }
      return;
    }
    case 1: {  // shared data: references before the table, to itself, far away
      const int32_t kShares[] = {0, -1, -2, -static_cast<int32_t>(index), -static_cast<int32_t>(index) - 1,
                                 1, 4, INT32_MIN, INT32_MAX};
      Put(d, r + sr::kCompressedSize, 4, static_cast<uint32_t>(rng.OneIn(4) ? NewValue(rng, Get(d, r + sr::kCompressedSize, 4)) : rng.Pick(kShares)));
      return;
    }
    case 2: Mutate(rng, d, r + sr::kLength, 4); return;
    case 3: Mutate(rng, d, r + (rng.OneIn(2) ? sr::kLoopStart : sr::kLoopEnd), 4); return;
    case 4: Mutate(rng, d, r + (rng.OneIn(2) ? sr::kSustainStart : sr::kSustainEnd), 4); return;
    case 5:
      if (s.has_header_source) {
        const size_t at = r + kSampleRecordSize;
        const int16_t kSources[] = {0, -1, -2, 1, static_cast<int16_t>(-static_cast<int32_t>(index)),
                                    static_cast<int16_t>(-static_cast<int32_t>(index) - 1), INT16_MIN, INT16_MAX};
        Put(d, at, 2, static_cast<uint16_t>(rng.Pick(kSources)));
      } else {
        Mutate(rng, d, r + sr::kSharedHeaderLength, 2);
      }
      return;
    case 6: Mutate(rng, d, r + sr::kFrequency, 4); return;
    default: {
      static const size_t kSmall[] = {sr::kTranspose, sr::kVolume, sr::kPanning, sr::kGlobalVolume, 22, 23, 24, 25};
      Mutate(rng, d, r + rng.Pick(kSmall), 1);
      return;
    }
  }
}

// ---- texts, plugin data ------------------------------------------------------

void MutateTexts(Rng &rng, Bytes &d, const SongLayout &l) {
  // The name and message come first; their terminators are the first zeros.
  const size_t name_end = static_cast<size_t>(std::find(d.begin(), d.end(), 0) - d.begin());
  const size_t text_end = l.header_offset == 0 ? 0 : l.header_offset - 1;
  switch (rng.Below(3)) {
    case 0: {  // a long text: messages of 64 KiB and more do not fit some formats
      const size_t n = rng.OneIn(2) ? 1 + rng.Below(300) : 65000 + rng.Below(2000);
      Bytes text(n, static_cast<uint8_t>('a' + rng.Below(26)));
      for (size_t i = 0; i < n; i += 1 + rng.Below(80)) text[i] = '\r';
      Insert(d, rng.OneIn(2) ? name_end : text_end, text);
      return;
    }
    case 1:  // a text that runs into the header
      if (text_end < d.size()) d[text_end] = 'x';
      return;
    default:
      if (name_end < d.size()) d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(name_end));
      return;
  }
}

void MutatePlugins(Rng &rng, Bytes &d, const SongLayout &l) {
  const size_t flags_at = l.header_offset + song_header::kFlags;
  if (rng.OneIn(4)) {
    Put(d, flags_at, 4, Get(d, flags_at, 4) ^ SONG_FLAG_PLUGINS);
    return;
  }
  Put(d, flags_at, 4, Get(d, flags_at, 4) | SONG_FLAG_PLUGINS);
  if (l.plugins_offset >= d.size()) d.resize(l.plugins_offset + 1, 0);
  if (rng.OneIn(4)) {
    d[l.plugins_offset] = static_cast<uint8_t>(rng.OneIn(2) ? 0 : 1 + rng.Below(255));  // channel plugin marker
    return;
  }
  static const uint8_t kSlots[] = {0, 1, 2, 16, 20, 21, 32, 33, 255};
  const uint32_t size = rng.Below(100);
  static const uint32_t kSizes[] = {0, 1, 4, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
  const uint32_t stored = rng.OneIn(3) ? rng.Pick(kSizes) : size;
  Bytes chunk{rng.Pick(kSlots), static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8),
              static_cast<uint8_t>(stored >> 16), static_cast<uint8_t>(stored >> 24)};
  const Bytes body = RandomBytes(rng, size);
  chunk.insert(chunk.end(), body.begin(), body.end());
  // After the marker and channel table, or at the very end.
  size_t at = d.size();
  if (rng.OneIn(2)) at = std::min(d.size(), l.plugins_offset + 1 + (d[l.plugins_offset] ? 4u * l.channels : 0u));
  Insert(d, at, chunk);
}

// ---- shapeless changes ---------------------------------------------------------

// Offsets where one structure ends and the next begins.
std::vector<size_t> Boundaries(const SongLayout &l, size_t size) {
  std::vector<size_t> b = {0, l.header_offset, l.orders_offset, l.pattern_tracks_offset, l.pattern_rows_offset,
                           l.plugins_offset, size};
  for (const TrackSpan &t : l.track_spans) b.push_back(t.length_offset);
  for (size_t r : l.instrument_records) b.push_back(r);
  for (const SampleSpan &s : l.sample_spans) b.push_back(s.record_offset);
  for (size_t &x : b) x = std::min(x, size);
  return b;
}

void MutateShape(Rng &rng, Bytes &d, const SongLayout &l) {
  const std::vector<size_t> b = Boundaries(l, d.size());
  const size_t at = b[rng.Below(static_cast<uint32_t>(b.size()))];
  switch (rng.Below(3)) {
    case 0: Insert(d, at, RandomBytes(rng, 1 + rng.Below(64))); return;
    case 1: {
      const size_t n = std::min<size_t>(1 + rng.Below(64), d.size() - at);
      d.erase(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + n));
      return;
    }
    default: {
      // A region repeated many times: cheap after LZ77, long once unpacked.
      if (d.empty()) return;
      const size_t from = rng.Below(static_cast<uint32_t>(d.size()));
      const size_t n = std::min<size_t>(1 + rng.Below(256), d.size() - from);
      const Bytes region(d.begin() + static_cast<std::ptrdiff_t>(from), d.begin() + static_cast<std::ptrdiff_t>(from + n));
      Bytes run;
      for (uint32_t k = 1 + rng.Below(rng.OneIn(4) ? 4096 : 16); k > 0 && run.size() < kMaxSongData / 2; --k) {
        run.insert(run.end(), region.begin(), region.end());
      }
      Insert(d, from + n, run);
      return;
    }
  }
}

// libFuzzer's own byte mutations on a window of the song data.
void MutateWindow(Bytes &d, Rng &rng) {
  if (d.empty()) return;
  const size_t start = rng.Below(static_cast<uint32_t>(d.size()));
  const size_t size = std::min<size_t>(d.size() - start, 1 + rng.Below(512));
  Bytes window(d.begin() + static_cast<std::ptrdiff_t>(start), d.begin() + static_cast<std::ptrdiff_t>(start + size));
  window.resize(2 * size + 16);
  window.resize(LLVMFuzzerMutate(window.data(), size, window.size()));
  d.erase(d.begin() + static_cast<std::ptrdiff_t>(start), d.begin() + static_cast<std::ptrdiff_t>(start + size));
  Insert(d, start, window);
}

void MutateSongData(Rng &rng, Bytes &d, uint8_t version) {
  const uint32_t rounds = 1 + rng.Below(3);
  for (uint32_t i = 0; i < rounds; ++i) {
    const SongLayout l = WalkSongData(d.data(), d.size(), version);
    switch (rng.Below(14)) {
      case 0: MutateHeaderField(rng, d, l); break;
      case 1: MutateSongFlags(rng, d, l); break;
      case 2: MutateChannelTables(rng, d, l); break;
      case 3: MutateOrders(rng, d, l); break;
      case 4: MutatePatternTables(rng, d, l); break;
      case 5:
      case 6: MutateTrack(rng, d, l); break;
      case 7: MutateInstrument(rng, d, l); break;
      case 8:
      case 9: MutateSample(rng, d, l); break;
      case 10: MutateTexts(rng, d, l); break;
      case 11: MutatePlugins(rng, d, l); break;
      case 12: MutateShape(rng, d, l); break;
      default: MutateWindow(d, rng); break;
    }
    if (d.size() > kMaxSongData) d.resize(kMaxSongData);
  }
}

// Packs the pieces again and appends the flags byte; 0 when it does not fit.
size_t Assemble(uint8_t version, const Bytes &song_data, Bytes sample_area, uint8_t flags, uint8_t *out,
                size_t max_size) {
  Bytes file = BuildKwzFile(version, song_data, {});
  if (file.size() + 1 > max_size) return 0;
  // The sample area is cut to what fits: its end is read as zeros anyway.
  sample_area.resize(std::min(sample_area.size(), max_size - 1 - file.size()));
  file.insert(file.end(), sample_area.begin(), sample_area.end());
  file.push_back(flags);
  std::memcpy(out, file.data(), file.size());
  return file.size();
}

bool Split(const uint8_t *data, size_t size, KwzParts *parts) {
  return size >= 2 && SplitKwzFile(data, size - 1, kMaxSongData, parts);
}
}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
  Rng rng(seed);
  KwzParts parts;
  if (rng.OneIn(8) || !Split(data, size, &parts)) return LLVMFuzzerMutate(data, size, max_size);

  uint8_t flags = data[size - 1];
  uint8_t version = parts.version;
  if (rng.OneIn(32)) flags ^= 1;
  if (rng.OneIn(32)) version = static_cast<uint8_t>(rng.Below(6));
  if (rng.OneIn(8)) {
    // The sample blocks themselves: cut short, changed, or grown.
    Bytes &area = parts.sample_area;
    const size_t used = area.size();
    area.resize(used * 2 + 64);
    area.resize(LLVMFuzzerMutate(area.data(), used, area.size()));
  } else {
    MutateSongData(rng, parts.song_data, version);
  }
  const size_t n = Assemble(version, parts.song_data, parts.sample_area, flags, data, max_size);
  return n != 0 ? n : LLVMFuzzerMutate(data, size, max_size);
}

// Crossing two songs: the song data of one up to a structure boundary, the
// rest from a boundary of the other, with either one's sample area.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t *data1, size_t size1, const uint8_t *data2, size_t size2,
                                            uint8_t *out, size_t max_out_size, unsigned int seed) {
  Rng rng(seed);
  KwzParts a, b;
  if (Split(data1, size1, &a) && Split(data2, size2, &b)) {
    const std::vector<size_t> cuts_a = Boundaries(WalkSongData(a.song_data.data(), a.song_data.size(), a.version), a.song_data.size());
    const std::vector<size_t> cuts_b = Boundaries(WalkSongData(b.song_data.data(), b.song_data.size(), b.version), b.song_data.size());
    const size_t cut_a = cuts_a[rng.Below(static_cast<uint32_t>(cuts_a.size()))];
    const size_t cut_b = cuts_b[rng.Below(static_cast<uint32_t>(cuts_b.size()))];
    Bytes song(a.song_data.begin(), a.song_data.begin() + static_cast<std::ptrdiff_t>(cut_a));
    song.insert(song.end(), b.song_data.begin() + static_cast<std::ptrdiff_t>(cut_b), b.song_data.end());
    if (song.size() > kMaxSongData) song.resize(kMaxSongData);
    const size_t n = Assemble(a.version, song, rng.OneIn(2) ? a.sample_area : b.sample_area, data1[size1 - 1], out,
                              max_out_size);
    if (n != 0) return n;
  }
  // Byte splice: the head of one input, the tail of the other.
  const size_t head = std::min<size_t>(size1 == 0 ? 0 : rng.Below(static_cast<uint32_t>(size1 + 1)), max_out_size);
  const size_t tail_from = size2 == 0 ? 0 : rng.Below(static_cast<uint32_t>(size2 + 1));
  const size_t tail = std::min(size2 - tail_from, max_out_size - head);
  if (head != 0) std::memcpy(out, data1, head);
  if (tail != 0) std::memcpy(out + head, data2 + tail_from, tail);
  return head + tail;
}
