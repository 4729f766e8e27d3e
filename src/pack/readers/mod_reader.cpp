// SPDX-License-Identifier: Zlib
// MOD reader: 31-sample files of 1 to 99 channels (M.K., M!K!, FLT4, FLT8,
// xCHN, xxCH, FA0x and the like, and 8-channel files under M.K.), the older
// 15-sample files, and the 4-channel variants players load as MODs:
// Chiptracker and Ice Tracker files and MODs packed by the AC1D Packer. Big-endian header
// fields; patterns of 64 rows of 4-byte cells; signed 8-bit sample data.
#include <cmath>
#include <cstring>

#include "pack/readers/ac1d_unpack.h"
#include "pack/readers/song_draft.h"

namespace unkwz {
namespace {
constexpr uint32_t kHeader31 = 1084;
constexpr uint32_t kHeader15 = 600;
constexpr uint32_t kRows = 64;

struct Signature {
  uint32_t channels = 0;
  bool flt8 = false;      // 8-channel patterns stored as two 4-channel halves
  bool written_back = false;  // the writer puts this signature back
  // Players give the signature the writer puts instead the same playback
  // rules (period range, tempo command, loop handling).
  bool same_rules = false;
};

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

Signature ReadSignature(const uint8_t *m) {
  Signature s;
  auto is = [&](const char *text) { return std::memcmp(m, text, 4) == 0; };
  if (is("M.K.")) return {4, false, true};
  if (is("M!K!") || is("M&K!") || is("N.T.") || is("FLT4") || is("4CHN") || is("FA04") || is("NSMS"))
    return {4, false, false};
  // Digital Tracker's and Octalyser's files play by the same rules.
  if (is("FA06")) return {6, false, false, true};
  if (is("FA08")) return {8, false, false, true};
  if (is("CD81")) return {8, false, true};
  if (is("OKTA") || is("OCTA") || is("8CHN")) return {8, false, false};
  if (is("FLT8")) return {8, true, false};
  if (is("CD61")) return {6, false, true};
  if (is("6CHN")) return {6, false, false};
  if (m[0] == 'T' && m[1] == 'D' && m[2] == 'Z' && Digit(m[3]) && m[3] != '0') return {uint32_t(m[3] - '0'), false, false};
  if (Digit(m[0]) && m[0] != '0' && m[1] == 'C' && m[2] == 'H' && m[3] == 'N') return {uint32_t(m[0] - '0'), false, true};
  if (Digit(m[0]) && Digit(m[1]) && m[2] == 'C' && (m[3] == 'H' || m[3] == 'N')) {
    const uint32_t n = uint32_t(m[0] - '0') * 10 + uint32_t(m[1] - '0');
    if (n == 0) return s;
    return {n, false, m[3] == 'H' && n >= 10};
  }
  return s;
}

// The period the writer gives a note: 6848 x 2^((1 - note) / 12), rounded,
// low 12 bits kept.
uint32_t WriterPeriod(uint32_t note) {
  return static_cast<uint32_t>(6848.0 * std::pow(2.0, (1.0 - static_cast<double>(note)) / 12.0) + 0.5) & 0xFFF;
}

// The note whose period is `period`; the nearest note (on the pitch scale)
// when no note's period is exactly it. *exact tells which.
uint8_t NoteOfPeriod(uint32_t period, bool *exact) {
  *exact = true;
  if (period == 0) return 0;
  for (uint32_t n = 1; n <= 120; ++n)
    if (WriterPeriod(n) == period && 6848.0 * std::pow(2.0, (1.0 - n) / 12.0) < 4096) return static_cast<uint8_t>(n);
  *exact = false;
  const double note = 1.0 - 12.0 * std::log2(static_cast<double>(period) / 6848.0);
  long rounded = std::lround(note);
  if (rounded < 1) rounded = 1;
  if (rounded > 120) rounded = 120;
  return static_cast<uint8_t>(rounded);
}

// Players guess the tracker of a MOD partly from whether any note's period
// lies outside the Amiga's three octaves (108 to 907).
bool OutsideAmigaRange(uint32_t period) { return period != 0 && (period < 108 || period > 907); }

struct PeriodCount {
  uint32_t inexact = 0;
  bool outside_before = false, outside_after = false;  // in the file, and as written back
};

TrackCell CellOf(const uint8_t *b, PeriodCount &periods) {
  TrackCell cell{};
  const uint32_t period = static_cast<uint32_t>(b[0] & 0x0F) << 8 | b[1];
  bool exact = true;
  cell.note = NoteOfPeriod(period, &exact);
  if (!exact) ++periods.inexact;
  periods.outside_before |= OutsideAmigaRange(period);
  periods.outside_after |= OutsideAmigaRange(cell.note != 0 ? WriterPeriod(cell.note) : 0);
  cell.instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
  cell.effect = b[2] & 0x0F;
  cell.param = b[3];
  return cell;
}

// An 8-channel file under the 4-channel signature (from a 669 converter):
// players tell it by the file size, which then fits 8-channel patterns
// exactly (an odd extra byte allowed), and by the converter's default
// finetune, volume and restart byte.
bool EightChannelsUnderMk(const uint8_t *data, uint32_t size) {
  if (size < kHeader31 || std::memcmp(data + 1080, "M.K.", 4) != 0 || data[951] != 0) return false;
  uint64_t sample_bytes = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    const uint8_t *h = data + 20 + 30 * i;
    const uint32_t words = static_cast<uint32_t>(h[22]) << 8 | h[23];
    if (words != 0 && (h[24] != 0 || h[25] != 64)) return false;
    sample_bytes += 2u * words;
  }
  uint32_t patterns = 0;
  for (uint32_t i = 0; i < 128 && data[952 + i] <= 0x7F; ++i) patterns = std::max<uint32_t>(patterns, data[952 + i]);
  return kHeader31 + (patterns + 1u) * 8u * 4u * kRows + sample_bytes == (size & ~1u);
}

bool Plausible15(InputView header) {
  SeekTo(header, 20);
  for (int i = 0; i < 15; ++i) {
    SkipBytes(header, 22 + 3);
    if (ReadU8(header) > 64) return false;
    SkipBytes(header, 4);
  }
  const uint8_t length = ReadU8(header);
  SkipBytes(header, 1);
  if (length == 0 || length > 128) return false;
  for (int i = 0; i < 128; ++i)
    if (ReadU8(header) > 63) return false;
  return !header.overrun;
}

// Two 4-channel variants keep their patterns as tracks of 64 cells, each
// pattern naming a track per channel, like the song model: Chiptracker
// ("KRIS" at 952; notes as numbers, track transposes) and Ice Tracker /
// Soundtracker 2.6 ("IT10" or "MTN\0" at 1464; Protracker cells). They are
// read as players read them and written back as a 4-channel MOD.
enum class TrackedMod { kChiptracker, kIceTracker };

bool IsTrackedMod(const uint8_t *data, uint32_t size, TrackedMod *kind) {
  if (size >= 956 && std::memcmp(data + 952, "KRIS", 4) == 0) return *kind = TrackedMod::kChiptracker, true;
  if (size >= 1468 && (std::memcmp(data + 1464, "IT10", 4) == 0 || std::memcmp(data + 1464, "MTN\0", 4) == 0))
    return *kind = TrackedMod::kIceTracker, true;
  return false;
}

// The 31 sample headers of the MOD layout; Chiptracker's loop start counts
// bytes, not words, and Ice Tracker's finetune is not played.
// A MOD sample header in the song's terms: the signed finetune nibble as a
// frequency byte of 0x80 plus 16 a step, the loop from its start in bytes
// and its length in words, of which one word or none is no loop.
void SetModSampleRecord(SampleRecord &r, uint32_t length, uint8_t finetune, uint32_t loop_start, uint32_t loop_words) {
  r.frequency = static_cast<uint32_t>((finetune & 0x0F) << 4) ^ 0x80;
  r.length = length;
  r.loop_start = loop_start;
  r.loop_end = loop_start + 2 * loop_words;
  r.panning = -1;
  if (loop_words > 1) r.flags |= SMP_FLAG_LOOP;
}

void ReadTrackedSamples(InputView &file, TrackedMod kind, SongDraft &draft, ReadReport &report) {
  bool finetunes = false;
  for (uint32_t i = 0; i < 31; ++i) {
    DraftSample s;
    s.name = ReadField(file, 22, report, Format("sample %u name", i + 1));
    const uint32_t length = 2u * ReadU16BE(file);
    uint8_t finetune = ReadU8(file);
    s.record.volume = ReadU8(file);
    const uint32_t loop_start = (kind == TrackedMod::kChiptracker ? 1u : 2u) * ReadU16BE(file);
    const uint32_t loop_words = ReadU16BE(file);
    if (kind == TrackedMod::kIceTracker && finetune != 0) finetunes = true, finetune = 0;
    SetModSampleRecord(s.record, length, finetune, loop_start, loop_words);
    draft.samples.push_back(std::move(s));
  }
  if (finetunes) report.notes.push_back("finetune bytes, which players of Ice Tracker files do not play, are written back as 0");
}

// What a MOD file leaves to the player: speed 6 at 125 BPM, full global and
// channel volumes, and the Amiga's hard LRRL panning.
void StartModHeader(SongHeader &h, uint8_t channels) {
  h.flags = SONG_FLAG_MOD;
  h.num_channels = channels;
  h.initial_speed = 6;
  h.initial_tempo = 125;
  h.global_volume = 64;
  for (uint32_t c = 0; c < kHeaderChannels; ++c) {
    h.channel_volume[c] = 64;
    h.channel_pan[c] = ((c & 3) == 1 || (c & 3) == 2) ? 0xFF : 0;
  }
}

ModuleReadResult ReadTrackedMod(const uint8_t *data, uint32_t size, TrackedMod kind, const ReadLimits &limits) {
  InputView file = MakeInputView(data, size);
  ModuleReadResult result;
  result.format = ModuleFormat::kMod;
  ReadReport &report = result.report;
  SongDraft draft;
  StartDraft(draft, size, limits);
  SongHeader &h = draft.header;
  StartModHeader(h, 4);
  const bool chip = kind == TrackedMod::kChiptracker;
  const char *tracker = chip ? "Chiptracker" : (data[1467] == '0' ? "Ice Tracker" : "Soundtracker 2.6");
  report.dropped.push_back(Format("the tracker players name (%s): the song is written back as a 4-channel MOD, which "
                                  "players take for another tracker's%s",
                                  tracker,
                                  chip ? " (and then play a sample whose loop starts at 0 straight into the loop, not once to its end first)"
                                       : " (and then show its sample names, which they leave out of this one)"));
  draft.name = ReadField(file, 20, report, "song name");
  if (chip) SkipBytes(file, 2);
  ReadTrackedSamples(file, kind, draft, report);
  uint32_t length = 0, tracks = 0;
  std::vector<uint16_t> table;  // the track of each pattern and channel
  bool transposed = false;
  if (chip) {
    SkipBytes(file, 4);  // KRIS
    length = ReadU8(file);
    h.restart_position = ReadU8(file);
    const ByteView index = TakeBlock(file, 1024);
    SkipBytes(file, 2);
    if (length > 128 || index.size < 1024) return Failure("a Chiptracker file damaged in its header (offset 956)");
    for (uint32_t k = 0; k < 4 * length; ++k) {
      table.push_back(index.data[2 * k]);
      tracks = std::max<uint32_t>(tracks, index.data[2 * k] + 1u);
      transposed |= index.data[2 * k + 1] != 0;
    }
  } else {
    length = ReadU8(file);
    tracks = ReadU8(file);
    const ByteView order = TakeBlock(file, 512);
    SkipBytes(file, 4);
    if (length > 128) return Failure(Format("an Ice Tracker file damaged at offset 950: %u patterns", length));
    for (uint32_t k = 0; k < 4 * length; ++k) {
      if (order.data[k] >= tracks)
        return Failure(Format("an Ice Tracker file damaged at offset %u: pattern %u names track %u of %u", 952 + k,
                              k / 4, order.data[k], tracks));
      table.push_back(order.data[k]);
    }
  }
  // Players ignore the transposes too (they play the tracks' notes).
  if (transposed) report.dropped.push_back("track transposes of Chiptracker patterns");
  draft.own_tracks = true;
  PeriodCount periods;
  uint32_t high_notes = 0, split_speeds = 0;
  for (uint32_t t = 0; t < tracks; ++t) {
    const ByteView bytes = TakeBlock(file, 4 * kRows);
    if (bytes.size < 4 * kRows) return Failure(Format("the file ends inside track %u (%s)", t, tracker));
    std::vector<TrackCell> cells(kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
      const uint8_t *e = bytes.data + 4 * r;
      if (chip) {
        uint32_t note = (e[0] != 0 && e[0] != 0xA8) ? 1u + e[0] / 2u : 0;
        if (note > 120) ++high_notes, note = 120;
        cells[r] = TrackCell{static_cast<uint8_t>(note), e[1], 0, static_cast<uint8_t>(e[2] & 0x0F), e[3]};
      } else {
        cells[r] = CellOf(e, periods);
        // Ice Tracker's speed command with two nibbles alternates two speeds.
        if (cells[r].effect == 0x0F && (cells[r].param >> 4) != 0 && (cells[r].param & 0x0F) != 0) ++split_speeds;
      }
    }
    draft.tracks.push_back(std::move(cells));
  }
  if (high_notes != 0) report.dropped.push_back(Format("%u notes above the highest a MOD period holds", high_notes));
  if (split_speeds != 0)
    report.dropped.push_back(Format("%u speed commands of two speeds, which a MOD player reads as a tempo", split_speeds));
  if (periods.inexact != 0)
    report.notes.push_back(Format("%u notes have a period that is not exactly their note's (stored as the nearest note)",
                                  periods.inexact));
  for (uint32_t p = 0; p < length; ++p) {
    draft.orders.push_back(static_cast<uint8_t>(p));
    draft.pattern_rows.push_back(kRows);
    for (uint32_t c = 0; c < 4; ++c) draft.pattern_tracks.push_back(table[4 * p + c]);
  }
  uint32_t missing = 0;
  for (uint32_t i = 0; i < draft.samples.size(); ++i) {
    DraftSample &s = draft.samples[i];
    const uint32_t bytes = s.record.length;
    // Ice Tracker players pass over the data of samples of 4 bytes or fewer.
    if (!chip && bytes <= 4) {
      if (bytes != 0) report.notes.push_back(Format("sample %u: %u bytes that players do not load are kept as silence", i + 1, bytes));
      s.channels[0].assign(bytes, 0);
      continue;
    }
    if (!TakeSampleValues(draft, std::min(bytes, BytesLeft(file)), i + 1)) return Failure(draft.failure);
    if (!DecodePcm(TakeBlock(file, bytes), s, false, false, false)) missing += bytes - s.record.length;
  }
  if (missing != 0) report.dropped.push_back(Format("the file ends %u bytes short of its sample data", missing));
  ReportTrailingBytes(file, "after the sample data", report);
  return FinishRead(draft, result);
}
}  // namespace

bool StartsLikeMod(const uint8_t *data, uint32_t size) {
  TrackedMod tracked;
  if (size >= kHeader31 && (ReadSignature(data + 1080).channels != 0 || std::memcmp(data + 1080, "FEST", 4) == 0))
    return true;
  if (IsTrackedMod(data, size, &tracked) || IsAc1dPacked(data, size)) return true;
  return size >= kHeader15 && Plausible15(MakeInputView(data, size));
}

ModuleReadResult ReadModModule(const uint8_t *data, uint32_t size, const ReadLimits &limits) {
  InputView file = MakeInputView(data, size);
  Signature sig;
  bool fifteen = false;
  if (size >= kHeader31) sig = ReadSignature(data + 1080);
  const bool eight_under_mk = EightChannelsUnderMk(data, size);
  if (eight_under_mk) sig = {8, false, false};
  TrackedMod tracked;
  if (sig.channels == 0 && IsTrackedMod(data, size, &tracked)) return ReadTrackedMod(data, size, tracked, limits);
  if (sig.channels == 0 && IsAc1dPacked(data, size)) {
    std::string error;
    const std::vector<uint8_t> unpacked = UnpackAc1d(data, size, &error);
    if (unpacked.empty()) return Failure(error);
    ModuleReadResult read = ReadModModule(unpacked.data(), static_cast<uint32_t>(unpacked.size()), limits);
    read.report.dropped.push_back("what players show of a MOD packed by the AC1D Packer (the packer's name, a "
                                  "fade-out on every instrument that no MOD command reaches): it is written back "
                                  "as the MOD it was packed from");
    return read;
  }
  if (size >= kHeader31 && std::memcmp(data + 1080, "FEST", 4) == 0)
    return Failure("a His Master's Noise file (signature FEST): its mega-arpeggio effect, its finetune scale and its "
                   "Mupp instruments (waveforms drawn in the pattern data) have no place in a KWZ song");
  if (sig.channels == 0) {
    if (size < kHeader15 || !Plausible15(file)) return Failure("not a MOD file (no known signature)");
    fifteen = true;
    sig = {4, false, false};
  }
  ModuleReadResult result;
  result.format = ModuleFormat::kMod;
  ReadReport &report = result.report;
  SongDraft draft;
  StartDraft(draft, size, limits);
  SongHeader &h = draft.header;
  StartModHeader(h, static_cast<uint8_t>(sig.channels));
  if (fifteen) report.notes.push_back("a 15-sample file is rebuilt with 31 sample slots (signature N.T.)");
  else if (eight_under_mk)
    report.dropped.push_back("the signature of an 8-channel file written as M.K.: it is written back as CD81, which "
                             "players take for another tracker's");
  else if (!sig.written_back && sig.same_rules)
    report.notes.push_back(Format("signature \"%.4s\" is written back as the one of %u channels", data + 1080,
                                  sig.channels));
  else if (!sig.written_back)
    // Players tell the tracker, and some of its playback rules (the
    // period range), from the signature.
    report.dropped.push_back(Format("signature \"%.4s\": written back as the one of %u channels, which players take "
                                    "for another tracker's",
                                    data + 1080, sig.channels));
  if (sig.flt8) report.notes.push_back("FLT8 patterns (two 4-channel halves) are rebuilt as 8-channel patterns");

  draft.name = ReadField(file, 20, report, "song name");
  const uint32_t slots = fifteen ? 15 : 31;
  for (uint32_t i = 0; i < slots; ++i) {
    DraftSample s;
    s.name = ReadField(file, 22, report, Format("sample %u name", i + 1));
    const uint32_t length = 2u * ReadU16BE(file);
    const uint8_t finetune = ReadU8(file);
    s.record.volume = ReadU8(file);
    const uint32_t loop_start = 2u * ReadU16BE(file);
    const uint32_t loop_words = ReadU16BE(file);
    if (finetune > 15) report.notes.push_back(Format("sample %u: finetune byte 0x%02X keeps only its low nibble", i + 1, finetune));
    SetModSampleRecord(s.record, length, finetune, loop_start, loop_words);
    if (length != 0 && s.record.loop_end > length)
      report.notes.push_back(Format("sample %u: loop end past the sample end is cut to the sample end", i + 1));
    draft.samples.push_back(std::move(s));
  }
  const uint32_t song_length = ReadU8(file);
  const uint8_t restart = ReadU8(file);
  uint8_t orders[128];
  ReadBytes(file, orders, 128);
  if (!fifteen) SkipBytes(file, 4);
  // The writer puts 0x7F for restart 0; a 0 byte comes back from 256, whose
  // low byte it writes.
  h.restart_position = restart == 0 ? 0x100 : restart;

  // Players count the patterns over the whole order table, up to the first
  // entry above 127; the writer keeps the entries within the song length
  // and zeros after them, so it must write the patterns those name.
  auto pattern_count = [&](const uint8_t *table) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 128 && table[i] <= 0x7F; ++i) n = std::max<uint32_t>(n, table[i] + 1u);
    return n;
  };
  uint8_t written[128] = {};
  for (uint32_t i = 0; i < 128; ++i) {
    if (sig.flt8) orders[i] >>= 1;
    if (i < song_length) written[i] = orders[i];
  }
  const uint32_t stored_patterns = pattern_count(orders);
  const uint32_t played_patterns = std::max<uint32_t>(pattern_count(written), 1);
  for (uint32_t i = 0; i < song_length; ++i) draft.orders.push_back(i < 128 ? orders[i] : 0);
  bool hidden_orders = false;
  for (uint32_t i = song_length; i < 128; ++i) hidden_orders |= orders[i] != 0;
  if (hidden_orders) report.notes.push_back("order entries past the song length are not kept");
  if (stored_patterns > played_patterns)
    report.dropped.push_back(Format("%u patterns that only order entries past the song length name",
                                    stored_patterns - played_patterns));

  const uint32_t cell_bytes = 4 * sig.channels * kRows;
  PeriodCount periods;
  for (uint32_t p = 0; p < std::max(stored_patterns, played_patterns); ++p) {
    if (p >= stored_patterns) {
      // Named by an order entry past one above 127, which players stop at.
      report.notes.push_back(Format("pattern %u, which the file does not store, is written as an empty pattern", p));
      AddPattern(draft, kRows, false);
      continue;
    }
    ByteView block = TakeBlock(file, cell_bytes);
    if (p >= played_patterns) continue;
    if (block.size < cell_bytes) return Failure(Format("file ends inside pattern %u", p));
    DraftPattern &pattern = AddPattern(draft, kRows);
    for (uint32_t k = 0; k < sig.channels * kRows; ++k) {
      uint32_t row, channel;
      if (sig.flt8) {
        const uint32_t half = k / (4 * kRows), in_half = k % (4 * kRows);
        row = in_half / 4;
        channel = half * 4 + in_half % 4;
      } else {
        row = k / sig.channels;
        channel = k % sig.channels;
      }
      CellAt(draft, pattern, row, channel) = CellOf(block.data + 4 * k, periods);
    }
  }
  if (periods.inexact != 0)
    report.notes.push_back(Format("%u notes have a period that is not exactly their note's (stored as the nearest note)",
                                  periods.inexact));
  if (periods.outside_before != periods.outside_after)
    report.dropped.push_back(Format("notes %s the Amiga's period range once rounded, which changes the tracker players "
                                    "take the file for",
                                    periods.outside_before ? "back inside" : "outside"));
  uint32_t missing = 0;
  for (uint32_t i = 0; i < draft.samples.size(); ++i) {
    DraftSample &s = draft.samples[i];
    const uint32_t length = s.record.length;
    if (!TakeSampleValues(draft, std::min(length, BytesLeft(file)), i + 1)) return Failure(draft.failure);
    // Players cut a sample at the end of the file: so does this.
    if (!DecodePcm(TakeBlock(file, length), s, false, false, false)) missing += length - s.record.length;
  }
  if (missing != 0) report.dropped.push_back(Format("the file ends %u bytes short of its sample data", missing));
  ReportTrailingBytes(file, "after the sample data", report);
  return FinishRead(draft, result);
}

}  // namespace unkwz
