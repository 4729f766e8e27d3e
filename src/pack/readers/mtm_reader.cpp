// SPDX-License-Identifier: Zlib
// MTM reader: the format keeps its patterns as tracks, like the song model,
// so its track table and track numbers are taken over one to one (track 0
// is the implied empty track). Unsigned 8- or 16-bit sample data.
#include <cstring>

#include "pack/readers/song_draft.h"

namespace unkwz {
namespace {
// Turns an MTM file into a song draft in one forward pass, from which FinishRead makes the result.
// The parts follow one another without offsets: header, sample headers, order table, tracks,
// pattern table, comment, sample data. Each must therefore be read at its full stored size, unused
// slots included, or the next starts at the wrong byte. A file that ends before the pattern table
// is complete is refused, while missing sample data is only reported.
constexpr uint32_t kRows = 64;
// The file stores 32 pan bytes and 32 track numbers per pattern, whatever its channel count.
constexpr uint32_t kSlots = 32;
constexpr uint32_t kCommentLine = 40;

// Unpacks 3 bytes into 6 bits of note, 6 of instrument, 4 of effect and 8 of parameter. Bytes 32
// 5C 20 (hex) give note 12 + 24 = 36, instrument 2 x 16 + 5 = 37, effect 0x0C and parameter 0x20.
// A stored note of 0 means none and must not get the 24 added.
TrackCell CellOf(const uint8_t *b) {
  TrackCell cell{};
  const uint32_t note = b[0] >> 2;
  cell.note = note != 0 ? static_cast<uint8_t>(note + 24) : 0;
  cell.instrument = static_cast<uint8_t>((b[0] & 3) << 4 | b[1] >> 4);
  cell.effect = b[1] & 0x0F;
  cell.param = b[2];
  return cell;
}

// The comment is lines of 40 bytes, each padded with zero bytes; the song
// keeps it as text with a carriage return after each line.
std::string CommentText(ByteView comment, ReadReport &report) {
  std::string text;
  for (uint32_t at = 0; at < comment.size; at += kCommentLine) {
    // The last line may be shorter: 100 bytes make lines of 40, 40 and 20.
    const uint32_t n = std::min(kCommentLine, comment.size - at);
    const ByteView line{comment.data + at, n};
    const std::string chars = FieldText(line, report, Format("comment line %u", at / kCommentLine + 1));
    text += chars;
    text += '\r';
  }
  if (comment.size % kCommentLine != 0) report.notes.push_back("a comment that ends inside a line is padded to its end");
  return text;
}
}  // namespace

ModuleReadResult ReadMtmModule(const uint8_t *data, uint32_t size, const ReadLimits &limits) {
  InputView file = MakeInputView(data, size);
  if (size < 66 || std::memcmp(data, "MTM", 3) != 0) return Failure("not an MTM file");
  ModuleReadResult result;
  result.format = ModuleFormat::kMtm;
  ReadReport &report = result.report;
  SongDraft draft;
  StartDraft(draft, size, limits);
  SongHeader &h = draft.header;
  h.flags = SONG_FLAG_MTM;
  SeekTo(file, 3);
  const uint8_t version = ReadU8(file);
  if (version != 0x10) report.notes.push_back(Format("version byte 0x%02X is written back as 0x10", version));
  draft.name = ReadField(file, 20, report, "song name");
  const uint32_t tracks = ReadU16(file);
  // The header holds the number of the last pattern and of the last order, so a stored 0 means
  // one.
  const uint32_t patterns = ReadU8(file) + 1u;
  const uint32_t orders = ReadU8(file) + 1u;
  const uint32_t comment_length = ReadU16(file);
  const uint32_t samples = ReadU8(file);
  const uint8_t attribute = ReadU8(file);
  const uint8_t rows = ReadU8(file);
  const uint32_t channels = ReadU8(file);
  if (attribute != 0) report.notes.push_back("the header's attribute byte is written back as 0");
  // Tracks are read below as fixed blocks of 64 x 3 = 192 bytes, so another row count would
  // misplace all that follows.
  if (rows != kRows) return Failure(Format("%u rows per track (only 64 are read)", rows));
  if (channels == 0 || channels > kSlots) return Failure(Format("%u channels", channels));
  // The empty track put in front makes tracks + 1 in the draft, and pattern entries number them in
  // 16 bits.
  if (tracks >= 0xFFFF) return Failure("too many tracks");
  h.num_channels = static_cast<uint8_t>(channels);
  h.initial_speed = 6;
  h.initial_tempo = 125;
  h.global_volume = 64;
  for (uint32_t c = 0; c < kSlots; ++c) {
    const uint8_t pan = ReadU8(file);
    if (pan > 15) report.notes.push_back(Format("channel %u: pan %u keeps only its low nibble", c + 1, pan));
    // 17 spreads 0 to 15 over the full 0 to 255: 8 becomes 136.
    h.channel_pan[c] = static_cast<uint8_t>((pan & 0x0F) * 17);
    h.channel_volume[c] = 64;
  }
  for (uint32_t s = 0; s < samples; ++s) {
    DraftSample sample;
    sample.name = ReadField(file, 22, report, Format("sample %u name", s + 1));
    const uint32_t length = ReadU32(file);
    const uint32_t loop_start = ReadU32(file);
    const uint32_t loop_end = ReadU32(file);
    const uint8_t finetune = ReadU8(file);
    sample.record.volume = ReadU8(file);
    const uint8_t attr = ReadU8(file);
    const uint32_t width = (attr & 1) ? 2 : 1;
    if (attr & 1) sample.record.flags |= SMP_FLAG_16BIT;
    if (finetune > 15) report.notes.push_back(Format("sample %u: finetune %u keeps only its low nibble", s + 1, finetune));
    if (length % width != 0) report.notes.push_back(Format("sample %u: a partial last frame is not kept", s + 1));
    sample.record.frequency = static_cast<uint32_t>(finetune & 0x0F) << 4;
    // The file counts bytes and the record counts frames: 9 bytes of 16-bit data are 4 frames.
    sample.record.length = std::min(length / width, kMaxSampleFrames);
    sample.record.loop_start = loop_start / width;
    sample.record.loop_end = loop_end / width;
    sample.record.panning = -1;
    if (sample.record.loop_end > sample.record.loop_start) sample.record.flags |= SMP_FLAG_LOOP;
    draft.samples.push_back(std::move(sample));
  }
  uint8_t order_table[128];
  ReadBytes(file, order_table, 128);
  // The order count can reach 256 but the table has 128 entries; orders past it become 0.
  for (uint32_t o = 0; o < orders; ++o) draft.orders.push_back(o < 128 ? order_table[o] : 0);
  draft.own_tracks = true;
  // With the empty track at index 0, the first stored track lands at 1, which is how the pattern
  // table numbers them.
  draft.tracks.assign(1, std::vector<TrackCell>(kRows));
  for (uint32_t t = 0; t < tracks; ++t) {
    const ByteView bytes = TakeBlock(file, 3 * kRows);
    if (bytes.size < 3 * kRows) return Failure(Format("file ends inside track %u", t + 1));
    std::vector<TrackCell> cells(kRows);
    for (uint32_t r = 0; r < kRows; ++r) cells[r] = CellOf(bytes.data + 3 * r);
    draft.tracks.push_back(std::move(cells));
  }
  bool hidden_slots = false;
  for (uint32_t p = 0; p < patterns; ++p) {
    for (uint32_t c = 0; c < kSlots; ++c) {
      const uint16_t track = ReadU16(file);
      if (c < channels) draft.pattern_tracks.push_back(track);
      else hidden_slots |= track != 0;
    }
    draft.pattern_rows.push_back(kRows);
  }
  // One check here covers the field reads above, so their values count for nothing until it has
  // passed.
  if (file.overrun) return Failure("file ends inside the pattern table");
  if (hidden_slots) report.notes.push_back("pattern track slots beyond the channel count are written back as 0");
  draft.message = CommentText(TakeBlock(file, comment_length), report);
  if (comment_length == 0) draft.message.clear();
  for (uint32_t i = 0; i < draft.samples.size(); ++i) {
    DraftSample &s = draft.samples[i];
    const uint32_t width = (s.record.flags & SMP_FLAG_16BIT) ? 2 : 1;
    // Only frames the file can still supply are charged, so a header claiming a huge length in a
    // short file costs no more than the bytes left.
    if (!TakeSampleValues(draft, std::min(s.record.length, BytesLeft(file) / width), i + 1)) return Failure(draft.failure);
    const ByteView bytes = TakeBlock(file, s.record.length * width);
    if (bytes.size < s.record.length * width) report.dropped.push_back("sample data cut short by the end of the file");
    // A short block is still decoded for the part that is there.
    DecodePcm(bytes, s, width == 2, true, false);
  }
  return FinishRead(draft, result);
}

}  // namespace unkwz
