// SPDX-License-Identifier: Zlib
// XM reader: version 1.04 files, and the 1.02 and 1.03 files of the first
// FastTracker 2 releases (instruments before the patterns, every sample's
// data after the last pattern, and in 1.02 a pattern header with a one-byte
// row count), instruments with up to 16 samples (more are
// read too), envelopes, 8- and 16-bit and stereo samples, and the chunks
// after the instruments that keep the message, the MIDI macros and the
// plugin data.
#include <cstring>

#include "pack/readers/extra_chunks.h"
#include "pack/readers/song_draft.h"

namespace unkwz {
namespace {
constexpr uint32_t kMaxChannels = 64;
constexpr uint8_t kKeyOff = 97;

// The 12 points take 48 bytes whatever the node count, which comes later in the header. Stopping
// early would shift the fields that follow.
void ReadEnvelopePoints(InputView &ins, EnvelopeRecord &env) {
  for (uint32_t k = 0; k < 12; ++k) {
    env.nodes[k].tick = ReadU16(ins);
    env.nodes[k].value = ReadU16(ins);
  }
}

// The tracker name as players show it: up to a zero byte, trailing spaces
// cut.
std::string TrackerName(ByteView field) {
  std::string name;
  for (uint32_t k = 0; k < field.size && field.data[k] != 0; ++k) name += static_cast<char>(field.data[k]);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Whether players give the file FastTracker 2's playback quirks: files
// FastTracker 2 and OpenMPT wrote, except those whose header size (0x113)
// or missing name tells another tracker.
bool PlayedWithFt2Quirks(const std::string &name, uint32_t header_size) {
  if (header_size == 0x113 || name.empty()) return false;
  return name.rfind("FastTracker v2.00", 0) == 0 || name.rfind("OpenMPT ", 0) == 0;
}

// One packed pattern into its grid.
bool ReadPattern(InputView &file, SongDraft &draft, uint32_t index, uint16_t version, ReadReport &report) {
  const uint32_t start = file.cursor;
  const uint32_t header_length = ReadU32(file);
  const uint8_t packing = ReadU8(file);
  // Version 1.02 stores the row count less one in a byte.
  const uint32_t rows = version > 0x0102 ? ReadU16(file) : ReadU8(file) + 1u;
  const uint32_t packed = ReadU16(file);
  if (file.overrun || header_length < (version > 0x0102 ? 9u : 8u) || rows > kMaxPatternRows) return false;
  if (packing != 0) report.notes.push_back(Format("pattern %u: packing type %u is written back as 0", index, packing));
  SeekTo(file, start + header_length);
  InputView cells = TakeView(file, packed);
  if (cells.length < packed) return false;
  DraftPattern &pattern = AddPattern(draft, rows, packed != 0);
  if (packed == 0) return true;
  const uint32_t channels = draft.header.num_channels;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < channels; ++c) {
      uint8_t b = ReadU8(cells);
      uint8_t fields = 0x1F;
      uint8_t values[5] = {};
      if (b & 0x80) {
        fields = b & 0x1F;
      } else {
        values[0] = b;
        fields = 0x1E;
      }
      for (int k = 0; k < 5; ++k)
        if (fields & (1 << k)) values[k] = ReadU8(cells);
      TrackCell &cell = CellAt(draft, pattern, r, c);
      cell.note = values[0] == kKeyOff ? 255 : values[0];
      cell.instrument = values[1];
      cell.volume = values[2];
      cell.effect = values[3];
      cell.param = values[4];
    }
  }
  if (cells.overrun) report.notes.push_back(Format("pattern %u: packed data ends early (empty cells)", index));
  return true;
}

void ReadSampleHeader(InputView header, DraftSample &s, uint32_t owner, bool adpcm_known, ReadReport &report,
                      uint32_t *bytes, bool *adpcm) {
  const uint32_t length = ReadU32(header);
  const uint32_t loop_start = ReadU32(header);
  const uint32_t loop_length = ReadU32(header);
  s.record.volume = ReadU8(header);
  const int8_t finetune = static_cast<int8_t>(ReadU8(header));
  const uint8_t type = ReadU8(header);
  s.record.panning = ReadU8(header);
  s.record.transpose = static_cast<int8_t>(ReadU8(header));
  const uint8_t reserved = ReadU8(header);
  s.name = ReadField(header, 22, report, Format("instrument %u sample name", owner));
  s.record.frequency = static_cast<uint8_t>(finetune + 128);
  s.record.global_volume = static_cast<uint8_t>(owner);
  const bool sixteen = type & 0x10, stereo = type & 0x20;
  if (sixteen) s.record.flags |= SMP_FLAG_16BIT;
  if (stereo) s.record.flags |= SMP_FLAG_STEREO;
  const uint32_t loop = type & 3;
  if (loop == 1) s.record.flags |= SMP_FLAG_LOOP;
  if (loop >= 2) s.record.flags |= SMP_FLAG_LOOP | SMP_FLAG_PINGPONG;
  if (loop == 3) report.notes.push_back(Format("sample \"%s\": loop type 3 is written back as ping-pong", s.name.c_str()));
  if (type & 0xCC) report.notes.push_back(Format("sample \"%s\": type bits 0x%02X are not kept", s.name.c_str(), type & 0xCC));
  const uint32_t frame = (sixteen ? 2 : 1) * (stereo ? 2 : 1);
  if (length % frame != 0) report.notes.push_back(Format("sample \"%s\": a partial last frame is not kept", s.name.c_str()));
  *adpcm = adpcm_known && reserved == 0xAD && !sixteen;
  *bytes = *adpcm ? 16 + (length + 1) / 2 : length;
  s.record.length = std::min(length / frame, kMaxSampleFrames);
  s.record.loop_start = loop_start / (sixteen ? 2 : 1);
  s.record.loop_end = s.record.loop_start + loop_length / (sixteen ? 2 : 1);
  if (*adpcm) s.record.length = length;
  // Loop points of a stereo sample count the bytes of both channels, and are
  // written back as they are; but a loop can end no later than the last
  // frame, so a loop into the second channel's bytes is cut there.
  const uint32_t bytes_as_frames = length / (sixteen ? 2 : 1);
  if (stereo && loop != 0 && std::min(s.record.loop_end, bytes_as_frames) > s.record.length)
    report.dropped.push_back(Format("sample \"%s\": a stereo loop end of %u (counted over both channels) cut to the "
                                    "sample's %u frames",
                                    s.name.c_str(), s.record.loop_end, s.record.length));
}

// A sample whose data is read later (versions 1.02 and 1.03 keep all
// sample data after the patterns).
struct PendingData {
  uint32_t sample, bytes;
  bool adpcm;
};

// The data of a sample whose header is read, from the file's cursor.
void ReadSampleData(InputView &file, SongDraft &draft, const PendingData &pending, ReadReport &report) {
  DraftSample &s = draft.samples[pending.sample];
  const ByteView bytes = TakeBlock(file, pending.bytes);
  if (bytes.size < pending.bytes) report.dropped.push_back(Format("sample \"%s\": data cut short by the end of the file", s.name.c_str()));
  const uint32_t channels = (s.record.flags & SMP_FLAG_STEREO) ? 2 : 1;
  const uint32_t frame = ((s.record.flags & SMP_FLAG_16BIT) ? 2 : 1) * channels;
  const uint64_t present = pending.adpcm ? (bytes.size > 16 ? 2 * static_cast<uint64_t>(bytes.size - 16) : 0)
                                         : static_cast<uint64_t>(bytes.size / frame) * channels;
  // A refusal sets the draft's failure, which ends the read.
  if (!TakeSampleValues(draft, std::min<uint64_t>(static_cast<uint64_t>(s.record.length) * channels, present),
                        pending.sample + 1))
    return;
  if (pending.adpcm) {
    report.notes.push_back(Format("sample \"%s\": 4-bit ADPCM data is stored as 8-bit PCM", s.name.c_str()));
    DecodeAdpcm(bytes, s);
  } else {
    DecodePcm(bytes, s, s.record.flags & SMP_FLAG_16BIT, false, true);
  }
}

// False when the instrument claims more samples than any tracker makes.
// With `deferred`, the samples' data is not read here but listed there.
bool ReadInstrument(InputView &file, SongDraft &draft, uint32_t i, std::vector<PendingData> *deferred,
                    ReadReport &report) {
  const uint32_t start = file.cursor;
  const uint32_t header_size = ReadU32(file);
  SeekTo(file, start);
  // A header cut short by the end of the file reads as zeros from there:
  // players still count the instrument.
  InputView ins = TakeView(file, header_size < 4 ? 4 : header_size);
  if (ins.length < std::min<uint32_t>(header_size, 29)) {
    // Players take a header without its first 29 bytes as an empty
    // instrument, name included.
    if (header_size != 0) report.dropped.push_back(Format("instrument %u: a header cut short by the end of the file", i + 1));
    ins.length = 0;
  }
  SkipBytes(ins, 4);
  DraftInstrument instrument;
  instrument.name = ReadField(ins, 22, report, Format("instrument %u name", i + 1));
  SkipBytes(ins, 1);  // type: always 0 when written back
  const uint32_t count = ReadU16(ins);
  if (count > 255) return false;
  InstrumentRecord &r = instrument.record;
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) r.sample_map[k] = {static_cast<uint16_t>(k), 0xFFFF};
  r.panning = -1;
  const uint32_t first = static_cast<uint32_t>(draft.samples.size());
  uint32_t sample_header_size = 40;
  if (count != 0) {
    sample_header_size = ReadU32(ins);
    uint8_t keymap[96];
    ReadBytes(ins, keymap, 96);
    ReadEnvelopePoints(ins, r.volume_envelope);
    ReadEnvelopePoints(ins, r.panning_envelope);
    r.volume_envelope.node_count = ReadU8(ins);
    r.panning_envelope.node_count = ReadU8(ins);
    r.volume_envelope.sustain_begin = ReadU8(ins);
    r.volume_envelope.loop_begin = ReadU8(ins);
    r.volume_envelope.loop_last = ReadU8(ins);
    r.panning_envelope.sustain_begin = ReadU8(ins);
    r.panning_envelope.loop_begin = ReadU8(ins);
    r.panning_envelope.loop_last = ReadU8(ins);
    r.volume_envelope.flags = ReadU8(ins);
    const uint8_t pan_type = ReadU8(ins);
    r.panning_envelope.flags = pan_type & 0x7F;
    if (pan_type & 0x80) report.notes.push_back(Format("instrument %u: panning envelope type bit 7 is not kept", i + 1));
    r.vibrato_type = ReadU8(ins);
    r.vibrato_sweep = ReadU8(ins);
    r.vibrato_depth = ReadU8(ins);
    r.vibrato_rate = ReadU8(ins);
    r.fadeout = ReadU16(ins);
    if (ReadU8(ins) != 0) r.flags |= INS_FLAG_MIDI;  // 241
    r.midi_channel = ReadU8(ins);                      // 242
    const uint16_t program = ReadU16(ins);             // 243
    const uint16_t bend = ReadU16(ins);                // 245
    if (ReadU8(ins) != 0) r.flags |= INS_FLAG_MUTE;    // 247
    if (program > 0xFF || bend > 0xFF) report.dropped.push_back(Format("instrument %u: MIDI program or bend range above 255", i + 1));
    r.midi_program = static_cast<uint8_t>(program);
    r.pitch_wheel_range = static_cast<uint8_t>(bend);
    bool map_used = false;
    for (uint32_t k = 0; k < 96; ++k) {
      r.sample_map[k].sample = static_cast<uint16_t>(first + keymap[k]);
      map_used |= keymap[k] != 0;
    }
    // Players give notes mapped past an instrument's samples none (they
    // are silent); the writer maps every note of a one-sample instrument
    // to its sample.
    if (count == 1 && map_used)
      report.dropped.push_back(Format("instrument %u: silent notes (mapped to samples it does not have) are written "
                                      "back playing its one sample",
                                      i + 1));
  }
  draft.instruments.push_back(std::move(instrument));
  if (count == 0) return true;
  if (sample_header_size < 40) sample_header_size = 40;
  std::vector<uint32_t> sizes(count);
  std::vector<bool> adpcm(count);
  for (uint32_t k = 0; k < count; ++k) {
    DraftSample s;
    bool is_adpcm = false;
    // The old versions know no ADPCM: their data is always delta PCM.
    ReadSampleHeader(TakeView(file, sample_header_size), s, i + 1, deferred == nullptr, report, &sizes[k], &is_adpcm);
    adpcm[k] = is_adpcm;
    draft.samples.push_back(std::move(s));
  }
  for (uint32_t k = 0; k < count; ++k) {
    // The old versions know no ADPCM: their data is always delta PCM.
    const PendingData pending{first + k, sizes[k], adpcm[k]};
    if (deferred != nullptr) deferred->push_back(pending);
    else ReadSampleData(file, draft, pending, report);
  }
  return true;
}

void ReadTrailingChunks(InputView &file, SongDraft &draft, ReadReport &report) {
  while (BytesLeft(file) >= 8) {
    const uint8_t *tag = file.data + file.cursor;
    if (std::memcmp(tag, "text", 4) == 0 || std::memcmp(tag, "MIDI", 4) == 0) {
      SkipBytes(file, 4);
      const uint32_t length = ReadU32(file);
      const ByteView bytes = TakeBlock(file, length);
      if (tag[0] == 't') {
        draft.message = FieldText(bytes, report, "message");
      } else {
        ReadMacroBlock(bytes, draft, report);
      }
      continue;
    }
    const uint32_t before = file.cursor;
    ReadPluginChunks(file, draft, report);
    if (file.cursor != before) continue;
    report.dropped.push_back(Format("%u bytes after the instruments (from a chunk \"%.4s\")", BytesLeft(file), tag));
    return;
  }
  ReportTrailingBytes(file, "at the end of the file", report);
}
}  // namespace

ModuleReadResult ReadXmModule(const uint8_t *data, uint32_t size, const ReadLimits &limits) {
  InputView file = MakeInputView(data, size);
  if (size < 80 || std::memcmp(data, "Extended Module: ", 17) != 0) return Failure("not an XM file");
  ModuleReadResult result;
  result.format = ModuleFormat::kXm;
  ReadReport &report = result.report;
  SongDraft draft;
  StartDraft(draft, size, limits);
  SongHeader &h = draft.header;
  SeekTo(file, 17);
  draft.name = ReadField(file, 20, report, "song name");
  SkipBytes(file, 1);
  const ByteView tracker = TakeBlock(file, 20);
  const uint16_t version = ReadU16(file);
  if (version < 0x0102 || version > 0x0104)
    return Failure(Format("XM version 0x%04X (versions 0x0102 to 0x0104 are read)", version));
  if (version != 0x0104) report.notes.push_back(Format("XM version 0x%04X is written back as 0x0104", version));
  const uint32_t header_size = ReadU32(file);
  // Players take FastTracker 2's own quirks from the tracker name; the
  // rebuilt file names FastTracker 2 only when the original plays with them.
  const std::string tracker_name = TrackerName(tracker);
  if (!PlayedWithFt2Quirks(tracker_name, header_size)) h.flags |= SONG_FLAG_ALT_TRACKER_NAME;
  const char *written = (h.flags & SONG_FLAG_ALT_TRACKER_NAME) ? "FastTracker v 2.00  " : "FastTracker v2.00   ";
  if (tracker.size < 20 || std::memcmp(tracker.data, written, 20) != 0)
    report.notes.push_back(Format("tracker name \"%s\" is written back as \"%s\" (played %s FastTracker 2's quirks)",
                                  tracker_name.c_str(), written,
                                  (h.flags & SONG_FLAG_ALT_TRACKER_NAME) ? "without" : "with"));
  const uint32_t song_length = ReadU16(file);
  h.restart_position = ReadU16(file);
  const uint32_t channels = ReadU16(file);
  const uint32_t patterns = ReadU16(file);
  const uint32_t instruments = ReadU16(file);
  const uint16_t flags = ReadU16(file);
  const uint16_t speed = ReadU16(file);
  const uint16_t tempo = ReadU16(file);
  // A file of no channels has patterns of no cells; players load it.
  if (channels > kMaxChannels) return Failure(Format("%u channels (at most %u are read)", channels, kMaxChannels));
  if (patterns > 256 || instruments > 256) return Failure("more than 256 patterns or instruments");
  h.num_channels = static_cast<uint8_t>(channels);
  if (flags & 1) h.flags |= SONG_FLAG_LINEAR_SLIDES;
  if (flags & ~1u) report.notes.push_back(Format("header flags 0x%04X beyond linear slides are not kept", flags & ~1u));
  if (speed > 255 || tempo > 255) report.dropped.push_back("speed or tempo above 255");
  if (tracker_name.rfind("MED2XM by J.Pynnone", 0) == 0 && tempo <= 10)
    report.dropped.push_back(Format("tempo %u of a MED2XM file, which players read as an OctaMED tempo", tempo));
  h.initial_speed = static_cast<uint8_t>(speed);
  h.initial_tempo = static_cast<uint8_t>(tempo);
  h.global_volume = 64;
  for (uint32_t c = 0; c < kHeaderChannels; ++c) h.channel_volume[c] = 64, h.channel_pan[c] = 128;
  const uint32_t order_room = header_size >= 20 ? std::min<uint32_t>(header_size - 20, 256) : 0;
  if (song_length > 256) report.dropped.push_back(Format("orders past 256 (of %u)", song_length));
  for (uint32_t o = 0; o < std::min<uint32_t>(song_length, 256); ++o) draft.orders.push_back(o < order_room ? PeekU8(file, o) : 0);
  SeekTo(file, 60 + header_size);
  if (file.overrun) return Failure(Format("the file ends at %u, inside the header", size));
  auto read_patterns = [&]() -> std::string {
    for (uint32_t p = 0; p < patterns; ++p) {
      const uint32_t at = file.cursor;
      if (!ReadPattern(file, draft, p, version, report))
        return Format("pattern %u, at offset %u, is damaged or cut short (a header length, row count or packed size "
                      "that the file cannot hold)",
                      p, at);
    }
    return {};
  };
  // Versions 1.02 and 1.03 put the instruments first and all sample data
  // after the patterns.
  const bool old_layout = version < 0x0104;
  std::vector<PendingData> deferred;
  if (!old_layout) {
    const std::string damaged = read_patterns();
    if (!damaged.empty()) return Failure(damaged);
  }
  for (uint32_t i = 0; i < instruments; ++i) {
    const uint32_t at = file.cursor;
    if (!ReadInstrument(file, draft, i, old_layout ? &deferred : nullptr, report))
      return Failure(Format("instrument %u, at offset %u, is damaged: it claims more than 255 samples", i + 1, at));
    if (!draft.failure.empty()) return Failure(draft.failure);
  }
  if (old_layout) {
    const std::string damaged = read_patterns();
    if (!damaged.empty()) return Failure(damaged);
    for (const PendingData &pending : deferred) ReadSampleData(file, draft, pending, report);
    if (!draft.failure.empty()) return Failure(draft.failure);
  }
  ReadTrailingChunks(file, draft, report);
  return FinishRead(draft, result);
}

}  // namespace unkwz
