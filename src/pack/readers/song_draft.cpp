// SPDX-License-Identifier: Zlib
#include "pack/readers/song_draft.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "pack/song_builder.h"
#include "pack/track_encode.h"

namespace unkwz {
namespace {
// Turns a song draft that a module reader has filled into the final song, and holds the helpers
// readers call while filling it. StartDraft sets the budgets, TakeSampleValues and AddPattern
// charge sample values and pattern grids against them, and FinishRead hands the draft to
// BuildSong. There a CellCoder translates cells into track commands, cached under the packed value
// of a cell's five fields, and equal encoded tracks are stored once. Refusals are kept in the
// draft, so a reader may go on after a refused grid and still get a failure at the end.
uint64_t CellKey(const TrackCell &c) {
  return static_cast<uint64_t>(c.note) << 32 | static_cast<uint64_t>(c.instrument) << 24 |
         static_cast<uint64_t>(c.volume) << 16 | static_cast<uint64_t>(c.effect) << 8 | c.param;
}

// Cells to commands, each distinct cell searched once.
struct CodedCell {
  // The command pairs for one row; `exact` tells whether they reproduce the cell in full.
  TrackRow row;
  bool exact;
};

// The index is built for the output class of the song's flags, so one coder serves one song.
struct CellCoder {
  std::unique_ptr<CommandIndex> index = std::make_unique<CommandIndex>();
  std::unordered_map<uint64_t, CodedCell> known;
  std::string first_inexact;

  explicit CellCoder(uint32_t song_flags) { BuildCommandIndex(*index, OutputClassOf(song_flags)); }

  // The returned reference points into `known`; an unordered_map keeps its elements in place when
  // it grows, so later lookups do not invalidate it.
  const CodedCell &Commands(const TrackCell &cell) {
    const uint64_t key = CellKey(cell);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    CellCommands found{};
    CodedCell coded{{}, CommandsForCell(*index, cell, &found)};
    for (uint32_t k = 0; k < found.count; ++k) coded.row.push_back({found.pairs[2 * k], found.pairs[2 * k + 1]});
    // Only the first inexact cell is described, as the example for the report; EncodeCells does
    // the counting, since a repeated cell returns from the cache above.
    if (!coded.exact && first_inexact.empty())
      first_inexact = Format("volume %u with effect %u, parameter 0x%02X", cell.volume, cell.effect, cell.param);
    return known.emplace(key, std::move(coded)).first->second;
  }
};

// `stride` is the distance between two rows of the same channel. With 4 channels, channel 2 starts
// at cell 2 and then reads cells 6, 10 and so on; a track that stands alone uses stride 1.
std::vector<uint8_t> EncodeCells(CellCoder &coder, const TrackCell *cells, uint32_t rows, uint32_t stride,
                                 uint32_t &inexact) {
  std::vector<TrackRow> track_rows(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const CodedCell &coded = coder.Commands(cells[static_cast<size_t>(r) * stride]);
    track_rows[r] = coded.row;
    // Counted for each row, not for each distinct cell, so the total is the number of cells
    // affected.
    if (!coded.exact) ++inexact;
  }
  return EncodeTrack(track_rows);
}
}  // namespace

std::string Format(const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 511 characters plus the terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

namespace {
// Bytes of a text for a message: printable ASCII as it is, others in hex.
std::string Printable(const uint8_t *bytes, uint32_t n) {
  std::string out;
  // The limit is tested before a byte is added, and a hex escape takes four characters, so the
  // result has at most 63.
  for (uint32_t k = 0; k < n && out.size() < 60; ++k) {
    if (bytes[k] >= 0x20 && bytes[k] < 0x7F && bytes[k] != '"' && bytes[k] != '\\') out += static_cast<char>(bytes[k]);
    else out += Format("\\x%02X", bytes[k]);
  }
  return out;
}
}  // namespace

std::string FieldText(ByteView field, ReadReport &report, const std::string &what) {
  uint32_t n = 0;
  while (n < field.size && field.data[n] != 0) ++n;
  // Trailing zeros are padding, so `end` moves back over them. For the six bytes 'A' 'B' 0 0 'C'
  // 0, n is 2 and end is 5: the text is "AB" and the two bytes after its zero are reported as
  // "\x00C".
  uint32_t end = field.size;
  while (end > n && field.data[end - 1] == 0) --end;
  if (end > n) {
    // The old count is tested, so only the first cut field is quoted while each one is counted.
    if (report.cut_texts++ == 0)
      report.first_cut_text = Format("%s \"%s\" then \"%s\"", what.c_str(), Printable(field.data, n).c_str(),
                                     Printable(field.data + n + 1, end - n - 1).c_str());
  }
  return std::string(reinterpret_cast<const char *>(field.data), n);
}

std::string ReadField(InputView &view, uint32_t width, ReadReport &report, const std::string &what) {
  return FieldText(TakeBlock(view, width), report, what);
}

void ReportTrailingBytes(const InputView &file, const char *where, ReadReport &report) {
  const uint32_t left = BytesLeft(file);
  if (left == 0) return;
  // Reading from a copy leaves the caller's position alone.
  InputView rest = file;
  bool zeros = true;
  while (zeros && !AtEnd(rest)) zeros = ReadU8(rest) == 0;
  if (zeros) report.notes.push_back(Format("%u zero bytes %s are not kept", left, where));
  else report.dropped.push_back(Format("%u bytes %s", left, where));
}

void ReportCutTexts(ReadReport &report) {
  if (report.cut_texts == 0) return;
  report.dropped.push_back(Format("%u text fields hold bytes after a zero byte, which a KWZ text cannot hold "
                                  "(first: %s)",
                                  report.cut_texts, report.first_cut_text.c_str()));
  // Clearing the count keeps a second call from adding the same line again.
  report.cut_texts = 0;
}

int16_t PanFrom64(uint32_t pan64) {
  // Larger values count as 64, which gives 255. Rounding up matters: 32 gives 128, which divides
  // back to 32, while 127 would come back as 31.
  if (pan64 > 64) pan64 = 64;
  // The smallest x with x * 64 / 255 == pan64.
  return static_cast<int16_t>((pan64 * 255 + 63) / 64);
}

ModuleReadResult Failure(const std::string &error) {
  ModuleReadResult result;
  result.error = error;
  return result;
}

// Must run before samples are claimed: the draft's value budget starts at 0, which refuses any
// sample with values.
void StartDraft(SongDraft &draft, uint32_t size, const ReadLimits &limits) {
  draft.cell_budget = PatternCellBudget(size);
  draft.value_budget = SampleValueBudget(size);
  draft.memory_limit = limits.memory_limit;
}

bool TakeSampleValues(SongDraft &draft, uint64_t values, uint32_t sample_number) {
  // After one refusal all later claims fail too, and the first message stays.
  if (!draft.failure.empty()) return false;
  if (values > draft.value_budget) {
    draft.failure = Format("sample %u: the samples ask for more values than a file of this size can hold (%llu more "
                           "after %llu; samples pointing at overlapping data?)",
                           sample_number, static_cast<unsigned long long>(values),
                           static_cast<unsigned long long>(draft.values_decoded));
    return false;
  }
  const uint64_t bytes = values * kHeldBytesPerValue;
  // A limit of 0 means no limit. Pattern grids add to the same `held_bytes`, so samples and
  // patterns compete for one allowance.
  if (draft.memory_limit != 0 && draft.held_bytes + bytes > draft.memory_limit) {
    draft.failure = Format("sample %u: packing the song takes more than the memory limit of %llu bytes", sample_number,
                           static_cast<unsigned long long>(draft.memory_limit));
    return false;
  }
  // Charged only after both checks pass, so a refused claim leaves the counters unchanged.
  draft.value_budget -= values;
  draft.values_decoded += values;
  draft.held_bytes += bytes;
  return true;
}

ModuleReadResult FinishRead(SongDraft &draft, ModuleReadResult &result) {
  // Catches a grid refused for memory, which sets the failure text. A grid refused for the cell
  // budget sets only `too_many_cells`, so it ends in the general message below.
  if (!draft.failure.empty()) return Failure(draft.failure);
  result.values_decoded = draft.values_decoded;
  result.song = BuildSong(draft, result.report);
  if (result.song == nullptr) {
    if (!draft.failure.empty()) return Failure(draft.failure);
    return Failure("the song does not fit the KWZ tables");
  }
  // `result` is a reference parameter, so a plain return would copy it.
  return std::move(result);
}

// The header's channel count must be set first, since it sizes the grid and is the row width
// CellAt uses. The returned reference holds only until the next pattern is added, which may move
// the vector.
DraftPattern &AddPattern(SongDraft &draft, uint32_t rows, bool with_cells) {
  draft.patterns.emplace_back();
  DraftPattern &pattern = draft.patterns.back();
  pattern.rows = rows;
  const uint64_t cells = static_cast<uint64_t>(rows) * draft.header.num_channels;
  if (!with_cells) return pattern;
  // The pattern is still added without its grid, so pattern numbers stay in step and CellAt hands
  // out the scratch cell.
  if (draft.cells + cells > draft.cell_budget) {
    draft.too_many_cells = true;
    return pattern;
  }
  // The grid, and the tracks made of it: twice its size held at once.
  const uint64_t bytes = 2 * cells * sizeof(TrackCell);
  if (draft.memory_limit != 0 && draft.held_bytes + bytes > draft.memory_limit) {
    // An earlier failure keeps its message.
    if (draft.failure.empty())
      draft.failure = Format("patterns: packing the song takes more than the memory limit of %llu bytes",
                             static_cast<unsigned long long>(draft.memory_limit));
    draft.too_many_cells = true;
    return pattern;
  }
  draft.held_bytes += bytes;
  draft.cells += cells;
  pattern.cells.assign(cells, TrackCell{});
  return pattern;
}

bool DecodePcm(ByteView bytes, DraftSample &sample, bool sixteen_bit, bool is_unsigned, bool delta) {
  const uint32_t channels = (sample.record.flags & SMP_FLAG_STEREO) ? 2 : 1;
  const uint32_t width = sixteen_bit ? 2 : 1;
  // Length counts frames, not bytes. A 16-bit mono sample of 100 frames needs 200 bytes; with 150
  // present it is cut to 75 frames.
  const bool complete = static_cast<uint64_t>(sample.record.length) * channels * width <= bytes.size;
  if (!complete) sample.record.length = bytes.size / (channels * width);
  const uint32_t length = sample.record.length;
  for (uint32_t c = 0; c < channels; ++c) {
    std::vector<int16_t> &out = sample.channels[c];
    out.assign(length, 0);
    // Delta sums start again from 0 for each channel.
    uint32_t previous = 0;
    for (uint32_t k = 0; k < length; ++k) {
      const size_t at = (static_cast<size_t>(c) * length + k) * width;
      if (at + width > bytes.size) break;
      uint32_t v = sixteen_bit ? LoadU16LE(bytes.data + at) : bytes.data[at];
      if (delta) {
        // The sum wraps at the sample width: in 8 bits, 0xF0 plus 0x20 gives 0x10. `previous`
        // keeps the value before the sign flip below, as the next delta builds on it.
        v = (v + previous) & (sixteen_bit ? 0xFFFF : 0xFF);
        previous = v;
      }
      // Flipping the top bit moves the unsigned midpoint to zero: 0x80 becomes 0 and 0xFF becomes
      // 0x7F.
      if (is_unsigned) v ^= sixteen_bit ? 0x8000 : 0x80;
      out[k] = static_cast<int16_t>(static_cast<uint16_t>(sixteen_bit ? v : v << 8));
    }
  }
  return complete;
}

// ModPlug's 4-bit ADPCM: a table of 16 signed steps, then two codes a byte.
void DecodeAdpcm(ByteView bytes, DraftSample &s) {
  // Two frames a byte after the table: no more than the bytes hold.
  const uint64_t present = bytes.size > 16 ? 2 * static_cast<uint64_t>(bytes.size - 16) : 0;
  // With 20 bytes, 4 follow the table, so at most 8 frames are kept.
  if (s.record.length > present) s.record.length = static_cast<uint32_t>(present);
  s.channels[0].assign(s.record.length, 0);
  if (bytes.size < 16) return;
  int8_t value = 0;
  for (uint32_t k = 0; k < s.record.length; ++k) {
    const uint32_t at = 16 + k / 2;
    if (at >= bytes.size) break;
    const uint8_t code = (k & 1) ? bytes.data[at] >> 4 : bytes.data[at] & 0x0F;
    // The code picks one of the 16 table bytes as a signed step. The running value wraps in 8
    // bits: 120 plus 10 becomes -126.
    value = static_cast<int8_t>(value + static_cast<int8_t>(bytes.data[code]));
    // Scales 8 bits to the 16-bit range, so -128 becomes -32768.
    s.channels[0][k] = static_cast<int16_t>(value * 256);
  }
}

// Encodes the tracks first, then fixes the header's counts, and only then makes the song and fills
// its tables. It returns null when a grid was refused or a table would need more than 16-bit
// counts.
Song *BuildSong(SongDraft &draft, ReadReport &report) {
  if (draft.too_many_cells) return nullptr;
  SongHeader header = draft.header;
  const uint32_t channels = header.num_channels;
  CellCoder coder(header.flags);
  uint32_t inexact = 0;
  std::vector<std::vector<uint8_t>> tracks;
  std::vector<uint16_t> pattern_tracks;
  std::vector<uint16_t> pattern_rows;
  if (draft.own_tracks) {
    for (const std::vector<TrackCell> &cells : draft.tracks)
      tracks.push_back(EncodeCells(coder, cells.data(), static_cast<uint32_t>(cells.size()), 1, inexact));
    pattern_tracks = draft.pattern_tracks;
    pattern_rows = draft.pattern_rows;
  } else {
    // Keyed by encoded bytes, so equal tracks are shared across channels and patterns, even when
    // their cells differ but encode alike.
    std::map<std::vector<uint8_t>, uint16_t> seen;
    for (const DraftPattern &pattern : draft.patterns) {
      pattern_rows.push_back(static_cast<uint16_t>(pattern.rows));
      for (uint32_t c = 0; c < channels; ++c) {
        // A pattern without rows or cells uses the single byte 0 for each channel, so all such
        // patterns share one track.
        std::vector<uint8_t> bytes =
            pattern.rows == 0 || pattern.cells.empty() ? std::vector<uint8_t>{0}
                              : EncodeCells(coder, pattern.cells.data() + c, pattern.rows, channels, inexact);
        auto it = seen.find(bytes);
        if (it == seen.end()) {
          // Checked before the index is narrowed to 16 bits; otherwise it could wrap and point at
          // another track.
          if (tracks.size() >= 0xFFFF) return nullptr;
          it = seen.emplace(bytes, static_cast<uint16_t>(tracks.size())).first;
          tracks.push_back(std::move(bytes));
        }
        pattern_tracks.push_back(it->second);
      }
    }
  }
  if (inexact != 0)
    report.dropped.push_back(Format("%u pattern cells hold a volume and effect pair that track commands cannot make "
                                    "(first: %s); the effect is kept",
                                    inexact, coder.first_inexact.c_str()));
  // The casts below would silently cut larger counts.
  if (tracks.size() > 0xFFFF || draft.orders.size() > 0xFFFF || pattern_rows.size() > 0xFFFF ||
      draft.instruments.size() > 0xFFFF || draft.samples.size() > 0xFFFF)
    return nullptr;
  header.num_orders = static_cast<uint16_t>(draft.orders.size());
  header.num_patterns = static_cast<uint16_t>(pattern_rows.size());
  header.num_tracks = static_cast<uint16_t>(tracks.size());
  header.num_instruments = static_cast<uint16_t>(draft.instruments.size());
  header.num_samples = static_cast<uint16_t>(draft.samples.size());
  if (draft.has_channel_plugins || [&] {
        for (bool used : draft.plugin_slot_used)
          if (used) return true;
        return false;
      }())
    header.flags |= SONG_FLAG_PLUGINS;

  Song *song = MakeSong(header);
  song->name = CopyText(draft.name.c_str());
  song->message = CopyText(draft.message.c_str());
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!draft.orders.empty()) std::memcpy(song->order_list, draft.orders.data(), draft.orders.size());
  for (size_t p = 0; p < pattern_rows.size(); ++p) song->pattern_rows[p] = pattern_rows[p];
  // A format's own track list may be longer than patterns times channels; the excess is ignored.
  for (size_t k = 0; k < pattern_tracks.size() && k < static_cast<size_t>(header.num_patterns) * channels; ++k)
    song->pattern_tracks[k] = pattern_tracks[k];
  for (size_t t = 0; t < tracks.size(); ++t) SetTrack(*song, static_cast<uint32_t>(t), tracks[t]);
  for (size_t i = 0; i < draft.instruments.size(); ++i) {
    InstrumentRecord &record = song->instruments[i];
    // The whole record is assigned first, because it would overwrite names set before it.
    record = draft.instruments[i].record;
    record.name = CopyText(draft.instruments[i].name.c_str());
    record.file_name = CopyText(draft.instruments[i].file_name.c_str());
  }
  for (size_t s = 0; s < draft.samples.size(); ++s) {
    DraftSample &source = draft.samples[s];
    SampleRecord &record = song->samples[s];
    record = source.record;
    record.name = CopyText(source.name.c_str());
    record.file_name = CopyText(source.file_name.c_str());
    // A sharing or empty sample keeps these null; the others get their buffers below.
    record.channel_buffers[0] = record.channel_buffers[1] = nullptr;
    // Only an earlier sample can be shared: its record is already filled in, with the length its
    // decoding may have cut.
    if (source.shares >= 0 && static_cast<size_t>(source.shares) < s) {
      // The loader copies the earlier sample's values: none stored here.
      record.length = song->samples[source.shares].length;
      // The negative distance back to the source: sample 5 sharing sample 2 stores -3.
      record.compressed_size = -static_cast<int32_t>(s - static_cast<size_t>(source.shares));
    } else if (record.length != 0) {
      // Pads or cuts each channel to exactly the record's length.
      source.channels[0].resize(record.length, 0);
      if (record.flags & SMP_FLAG_STEREO) source.channels[1].resize(record.length, 0);
      SetSampleChannels(record, source.channels[0], source.channels[1]);
    }
  }
  for (uint32_t k = 0; k < kPluginSlots; ++k)
    if (draft.plugin_slot_used[k]) SetPluginSlot(*song, k, draft.plugin_slots[k]);
  if (draft.has_channel_plugins) {
    // Brought to four bytes per channel, with zeros for channels the reader did not fill.
    draft.channel_plugins.resize(4 * static_cast<size_t>(channels), 0);
    SetChannelPlugins(*song, draft.channel_plugins);
  }
  return song;
}

}  // namespace unkwz
