// SPDX-License-Identifier: Zlib
// MOD reader: 31-sample files of 1 to 99 channels (M.K., M!K!, FLT4, FLT8,
// xCHN, xxCH, FA0x and the like) and the older 15-sample files. Big-endian header
// fields; patterns of 64 rows of 4-byte cells; signed 8-bit sample data.
#include <cmath>
#include <cstring>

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
};

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

Signature ReadSignature(const uint8_t *m) {
  Signature s;
  auto is = [&](const char *text) { return std::memcmp(m, text, 4) == 0; };
  if (is("M.K.")) return {4, false, true};
  if (is("M!K!") || is("M&K!") || is("N.T.") || is("FLT4") || is("4CHN") || is("FA04") || is("NSMS"))
    return {4, false, false};
  if (is("FA06")) return {6, false, false};
  if (is("FA08")) return {8, false, false};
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

TrackCell CellOf(const uint8_t *b, uint32_t &inexact_periods) {
  TrackCell cell{};
  const uint32_t period = static_cast<uint32_t>(b[0] & 0x0F) << 8 | b[1];
  bool exact = true;
  cell.note = NoteOfPeriod(period, &exact);
  if (!exact) ++inexact_periods;
  cell.instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
  cell.effect = b[2] & 0x0F;
  cell.param = b[3];
  return cell;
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
}  // namespace

bool StartsLikeMod(const uint8_t *data, uint32_t size) {
  if (size >= kHeader31 && ReadSignature(data + 1080).channels != 0) return true;
  return size >= kHeader15 && Plausible15(MakeInputView(data, size));
}

ModuleReadResult ReadModModule(const uint8_t *data, uint32_t size) {
  InputView file = MakeInputView(data, size);
  Signature sig;
  bool fifteen = false;
  if (size >= kHeader31) sig = ReadSignature(data + 1080);
  if (sig.channels == 0) {
    if (size < kHeader15 || !Plausible15(file)) return Failure("not a MOD file (no known signature)");
    fifteen = true;
    sig = {4, false, false};
  }
  ModuleReadResult result;
  result.format = ModuleFormat::kMod;
  ReadReport &report = result.report;
  SongDraft draft;
  draft.cell_budget = PatternCellBudget(size);
  SongHeader &h = draft.header;
  h.flags = SONG_FLAG_MOD;
  h.num_channels = static_cast<uint8_t>(sig.channels);
  h.initial_speed = 6;
  h.initial_tempo = 125;
  h.global_volume = 64;
  for (uint32_t c = 0; c < kHeaderChannels; ++c) {
    h.channel_volume[c] = 64;
    h.channel_pan[c] = ((c & 3) == 1 || (c & 3) == 2) ? 0xFF : 0;  // the Amiga's LRRL
  }
  if (fifteen) report.notes.push_back("a 15-sample file is rebuilt with 31 sample slots (signature N.T.)");
  else if (!sig.written_back)
    report.notes.push_back(Format("signature \"%.4s\" is written back as the one of %u channels", data + 1080, sig.channels));
  if (sig.flt8) report.notes.push_back("FLT8 patterns (two 4-channel halves) are rebuilt as 8-channel patterns");

  draft.name = ReadField(file, 20);
  const uint32_t slots = fifteen ? 15 : 31;
  for (uint32_t i = 0; i < slots; ++i) {
    DraftSample s;
    s.name = ReadField(file, 22);
    const uint32_t length = 2u * ReadU16BE(file);
    const uint8_t finetune = ReadU8(file);
    s.record.volume = ReadU8(file);
    const uint32_t loop_start = 2u * ReadU16BE(file);
    const uint32_t loop_words = ReadU16BE(file);
    if (finetune > 15) report.notes.push_back(Format("sample %u: finetune byte 0x%02X keeps only its low nibble", i + 1, finetune));
    s.record.frequency = static_cast<uint32_t>((finetune & 0x0F) << 4) ^ 0x80;
    s.record.length = length;
    s.record.loop_start = loop_start;
    s.record.loop_end = loop_start + 2 * loop_words;
    s.record.panning = -1;
    if (loop_words > 1) s.record.flags |= SMP_FLAG_LOOP;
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
  uint32_t inexact_periods = 0;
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
      CellAt(draft, pattern, row, channel) = CellOf(block.data + 4 * k, inexact_periods);
    }
  }
  if (inexact_periods != 0)
    report.notes.push_back(Format("%u notes have a period that is not exactly their note's (stored as the nearest note)",
                                  inexact_periods));
  uint32_t missing = 0;
  for (DraftSample &s : draft.samples) {
    const uint32_t length = s.record.length;
    // Players cut a sample at the end of the file: so does this.
    if (!DecodePcm(TakeBlock(file, length), s, false, false, false)) missing += length - s.record.length;
  }
  if (missing != 0) report.dropped.push_back(Format("the file ends %u bytes short of its sample data", missing));
  if (BytesLeft(file) != 0) report.notes.push_back(Format("%u bytes after the sample data are not kept", BytesLeft(file)));
  result.song = BuildSong(draft, report);
  if (result.song == nullptr) return Failure("the song does not fit the KWZ tables");
  return result;
}

}  // namespace unkwz
