// SPDX-License-Identifier: Zlib
// S3M reader: PCM samples (8- and 16-bit, mono and stereo, signed or
// unsigned), packed patterns of 64 rows, channel settings and pans. AdLib
// instruments have no place in the song model: they are reported and kept
// as empty samples with their names.
#include <cstring>
#include <map>
#include <tuple>

#include "pack/readers/song_draft.h"

namespace unkwz {
namespace {
constexpr uint32_t kChannels = 32;
constexpr uint32_t kRows = 64;
constexpr uint8_t kChannelOff = 0xFF;

// Where a sample's data is and how much (its kind is the file's and the
// flags'): two samples alike in these share one decode.
struct SampleDataKey {
  uint32_t memseg, length;
  uint8_t flags;
  bool operator<(const SampleDataKey &o) const {
    return std::tie(memseg, length, flags) < std::tie(o.memseg, o.length, o.flags);
  }
};

// False when the file's budget of values refuses the sample (the draft's
// failure says so).
bool ReadSample(InputView file, uint32_t index, uint32_t pointer, bool is_unsigned, DraftSample &s, SongDraft &draft,
                std::map<SampleDataKey, uint32_t> &decoded, ReadReport &report) {
  SeekTo(file, pointer * 16);
  InputView h = TakeView(file, 80);
  const uint8_t type = ReadU8(h);
  s.file_name = ReadField(h, 12, report, Format("sample %u file name", index + 1));
  const uint32_t memseg = static_cast<uint32_t>(ReadU8(h)) << 16 | ReadU16(h);
  const uint32_t length = ReadU32(h);
  const uint32_t loop_begin = ReadU32(h);
  const uint32_t loop_end = ReadU32(h);
  s.record.volume = ReadU8(h);
  SkipBytes(h, 1);
  const uint8_t pack = ReadU8(h);
  const uint8_t flags = ReadU8(h);
  s.record.frequency = ReadU32(h);
  SkipBytes(h, 12);
  s.name = ReadField(h, 28, report, Format("sample %u name", index + 1));
  s.record.panning = -1;
  if (type >= 2) {
    report.dropped.push_back(Format("sample %u \"%s\": AdLib instrument (kept as an empty sample)", index + 1, s.name.c_str()));
    return true;
  }
  if (type == 0) {
    if (length != 0) report.notes.push_back(Format("sample %u: an empty slot's length is not kept", index + 1));
    return true;
  }
  if (pack != 0) {
    report.dropped.push_back(Format("sample %u \"%s\": packed sample data (kept as an empty sample)", index + 1, s.name.c_str()));
    return true;
  }
  const bool sixteen = flags & 4, stereo = flags & 2;
  if (flags & 1) s.record.flags |= SMP_FLAG_LOOP;
  if (sixteen) s.record.flags |= SMP_FLAG_16BIT;
  if (stereo) s.record.flags |= SMP_FLAG_STEREO;
  if (flags & ~7u) report.notes.push_back(Format("sample %u: flag bits 0x%02X are not kept", index + 1, flags & ~7u));
  s.record.length = std::min(length, kMaxSampleFrames);
  s.record.loop_start = loop_begin;
  s.record.loop_end = loop_end;
  if (s.record.length == 0) return true;
  const SampleDataKey key{memseg, s.record.length, static_cast<uint8_t>(flags & 6)};
  const auto known = decoded.find(key);
  if (known != decoded.end()) {
    s.shares = static_cast<int32_t>(known->second);
    return true;
  }
  decoded.emplace(key, index);
  const uint32_t frame = (sixteen ? 2 : 1) * (stereo ? 2 : 1);
  const uint64_t bytes = static_cast<uint64_t>(s.record.length) * frame;
  SeekTo(file, memseg * 16);
  const ByteView data = TakeBlock(file, static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
  if (!TakeSampleValues(draft, std::min<uint64_t>(s.record.length, data.size / frame) * (stereo ? 2 : 1), index + 1))
    return false;
  if (!DecodePcm(data, s, sixteen, is_unsigned, false))
    report.dropped.push_back(Format("sample %u: data cut short by the end of the file", index + 1));
  return true;
}

void ReadPattern(InputView file, uint32_t pointer, SongDraft &draft, uint32_t &outside_cells, uint32_t &bad_notes) {
  DraftPattern &pattern = AddPattern(draft, kRows, pointer != 0);
  if (pointer == 0) return;
  SeekTo(file, pointer * 16);
  // Whether the stored length counts its own two bytes, and whether the last
  // row has its end byte, differs between trackers and exporters. Players
  // read on to the 64th row's end, past the stated length if need be, and
  // stop early only once the note, volume and effect bytes alone (not the
  // channel and row-end bytes) pass the stated length less two: so does this.
  int64_t budget = static_cast<int64_t>(ReadU16(file)) - 2;
  InputView cells = TakeView(file, BytesLeft(file));
  for (uint32_t r = 0; r < kRows && budget >= 0 && !AtEnd(cells);) {
    const uint8_t what = ReadU8(cells);
    if (what == 0) {
      ++r;
      continue;
    }
    const uint32_t channel = what & 31;
    // Some exporters give a channel two entries in one row (note and
    // instrument in one, volume or effect in the other): players take the
    // fields of both, so each entry sets only the fields it holds.
    TrackCell outside{};
    TrackCell &cell = channel < draft.header.num_channels ? CellAt(draft, pattern, r, channel) : outside;
    if (what & 0x20) {
      const uint8_t note = ReadU8(cells);
      cell.instrument = ReadU8(cells);
      budget -= 2;
      cell.note = 0;
      if (note == 0xFE) cell.note = 254;
      else if (note != 0xFF) {
        if ((note & 0x0F) > 11) ++bad_notes;
        else cell.note = static_cast<uint8_t>((note >> 4) * 12 + (note & 0x0F) + 1);
      }
    }
    if (what & 0x40) {
      const uint8_t volume = ReadU8(cells);
      --budget;
      cell.volume = volume == 0xFF ? 0 : static_cast<uint8_t>(volume + 1);
    }
    if (what & 0x80) {
      cell.effect = ReadU8(cells);
      cell.param = ReadU8(cells);
      budget -= 2;
      // Without an effect the writer stores no parameter: none is kept.
      if (cell.effect == 0) cell.param = 0;
    }
    if (&cell == &outside && (cell.note | cell.instrument | cell.volume | cell.effect)) ++outside_cells;
  }
}
}  // namespace

ModuleReadResult ReadS3mModule(const uint8_t *data, uint32_t size, const ReadLimits &limits) {
  InputView file = MakeInputView(data, size);
  if (size < 96 || std::memcmp(data + 0x2C, "SCRM", 4) != 0) return Failure("not an S3M file");
  ModuleReadResult result;
  result.format = ModuleFormat::kS3m;
  ReadReport &report = result.report;
  SongDraft draft;
  StartDraft(draft, size, limits);
  SongHeader &h = draft.header;
  h.flags = SONG_FLAG_S3M;
  draft.name = ReadField(file, 28, report, "song name");
  SeekTo(file, 0x20);
  const uint32_t orders = ReadU16(file);
  const uint32_t samples = ReadU16(file);
  const uint32_t patterns = ReadU16(file);
  const uint16_t flags = ReadU16(file);
  const uint16_t version = ReadU16(file);
  const uint16_t sample_format = ReadU16(file);
  SeekTo(file, 0x30);
  h.global_volume = ReadU8(file);
  h.initial_speed = ReadU8(file);
  h.initial_tempo = ReadU8(file);
  const uint8_t master = ReadU8(file);
  SkipBytes(file, 1);
  const uint8_t default_pan = ReadU8(file);
  uint8_t settings[kChannels];
  SeekTo(file, 0x40);
  ReadBytes(file, settings, kChannels);
  if (patterns > 256 || samples > 256) return Failure("more than 256 patterns or samples");

  const bool fast = (flags & 0x40) != 0 || version == 0x1300;
  if (fast) h.flags |= SONG_FLAG_S3M_FAST_SLIDES;
  if (fast && !((flags & 0x40) && version == 0x1300))
    report.notes.push_back("fast volume slides are written back with both the flag and the version 0x1300");
  if (flags & 0x10) h.flags |= SONG_FLAG_AMIGA_LIMITS;
  if (flags & ~0x50u) report.dropped.push_back(Format("header flags 0x%04X (only 0x10 and 0x40 are kept)", flags & ~0x50u));
  if (version != 0x1300 && version != 0x1301)
    report.dropped.push_back(Format("tracker version 0x%04X (written back as 0x%04X)", version, fast ? 0x1300 : 0x1301));
  if ((master & 0x7F) != 0x30) report.notes.push_back(Format("master volume 0x%02X is written back as 0x30", master & 0x7F));

  uint32_t channels = 0;
  for (uint32_t c = 0; c < kChannels; ++c)
    if (settings[c] != kChannelOff) channels = c + 1;
  for (uint32_t c = 0; c < channels; ++c)
    if (settings[c] == kChannelOff || (settings[c] & 0x80) || (settings[c] & 0x7F) >= 16)
      report.dropped.push_back(Format("channel %u: setting 0x%02X (disabled or AdLib) is written back as a PCM channel", c + 1, settings[c]));
  h.num_channels = static_cast<uint8_t>(channels == 0 ? 1 : channels);

  draft.orders.resize(orders);
  ReadBytes(file, draft.orders.data(), orders);
  std::vector<uint16_t> sample_pointers(samples), pattern_pointers(patterns);
  for (uint16_t &p : sample_pointers) p = ReadU16(file);
  for (uint16_t &p : pattern_pointers) p = ReadU16(file);
  uint8_t pans[kChannels] = {};
  if (default_pan == 0xFC) ReadBytes(file, pans, kChannels);
  // The writer stores every pan as a nibble in the pan table (x / 17), which
  // players read as nibble << 4; a channel without a stored pan gets the
  // one players give it: left 0x30, right 0xC0, or the centre in mono files.
  for (uint32_t c = 0; c < kChannels && c < kHeaderChannels; ++c) {
    uint32_t nibble;
    if (pans[c] & 0x20) nibble = pans[c] & 0x0F;
    else if (!(master & 0x80)) nibble = 8;
    else if (default_pan == 0xFC) nibble = (c & 1) ? 0x0D : 0x03;
    else nibble = (settings[c] & 0x0F) < 8 ? 0x03 : 0x0C;
    h.channel_pan[c] = static_cast<uint8_t>(nibble * 17);
    h.channel_volume[c] = 64;
  }
  // The rebuilt file is always stereo. Its channels are centred, which is how
  // Scream Tracker 3 plays a mono file; players that ignore the bit play the
  // original in stereo, so they hear the rebuilt file differently.
  if (!(master & 0x80))
    report.dropped.push_back("the mono bit: the file is written back as stereo with every channel centred, as Scream "
                             "Tracker 3 plays a mono file (players that ignore the bit play the original in stereo)");

  std::map<SampleDataKey, uint32_t> decoded;
  for (uint32_t s = 0; s < samples; ++s) {
    DraftSample sample;
    if (!ReadSample(file, s, sample_pointers[s], sample_format != 1, sample, draft, decoded, report))
      return Failure(draft.failure);
    draft.samples.push_back(std::move(sample));
  }
  uint32_t outside_cells = 0, bad_notes = 0;
  for (uint32_t p = 0; p < patterns; ++p) ReadPattern(file, pattern_pointers[p], draft, outside_cells, bad_notes);
  if (outside_cells != 0) report.dropped.push_back(Format("%u cells in channels that the header does not enable", outside_cells));
  if (bad_notes != 0) report.dropped.push_back(Format("%u notes with a semitone above 11", bad_notes));
  return FinishRead(draft, result);
}

}  // namespace unkwz
