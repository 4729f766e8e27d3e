// SPDX-License-Identifier: Zlib
// IT reader: the IMPM header, orders, MIDI configuration, plugin chunks and
// message; instruments of the IT 2 layout with their three envelopes, and
// of the IT 1 layout;
// samples (8- and 16-bit, mono and stereo, plain or compressed by IT 2.14
// and 2.15); packed patterns.
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "pack/readers/extra_chunks.h"
#include "pack/readers/it_compressed.h"
#include "pack/readers/song_draft.h"

namespace unkwz {
namespace {
// The per-channel arrays have this size, and the channel number of a packed entry is masked with
// 63 to stay inside them.
constexpr uint32_t kChannels = 64;
// Both instrument layouts are read from a view of this size; the IT 1 fields fill it to the last
// byte, the IT 2 fields end 5 bytes before.
constexpr uint32_t kInstrumentSize = 554;
constexpr uint32_t kSampleHeaderSize = 80;

// The mix volume byte the writer makes of a song code (see the IT writer).
uint8_t MixVolumeOf(int8_t s) {
  // Negative codes run straight down from 51: -1 gives 51 and -52 gives 0. Below that the byte
  // wraps, so -53 gives 255 and -128 gives 180.
  if (s < 0) return static_cast<uint8_t>(s + 52);
  // Code 0 gives exp(0) + 51 = 52, and 10 gives 55 (4.71 + 51, cut). Large codes go far beyond a
  // byte, so the sum passes through 64 bits and its low byte is kept.
  return static_cast<uint8_t>(static_cast<uint64_t>(std::exp(0.155 * s) + 51.0));
}

// Inverts MixVolumeOf by trying all 256 codes, since its wrapping and rounding leave no simple
// inverse. The strict comparison keeps the lowest of equally near codes: 48 gives -4. *exact tells
// the caller whether the writer will make the same byte again.
int8_t MixVolumeCode(uint8_t volume, bool *exact) {
  int best = 0, best_distance = 1 << 30;
  for (int s = -128; s < 128; ++s) {
    const int distance = std::abs(MixVolumeOf(static_cast<int8_t>(s)) - volume);
    if (distance < best_distance) best = s, best_distance = distance;
  }
  *exact = best_distance == 0;
  return static_cast<int8_t>(best);
}

// For samples, where the top bit set means that the pan counts; -1 stands for no pan. Instruments
// use that bit the other way round, so ReadInstrument does not call this.
int16_t PanOrNone(uint8_t byte, bool enabled_bit_set) {
  if (!enabled_bit_set) return -1;
  return PanFrom64(byte & 0x7F);
}

// Reads one IT 2 envelope; kind is 0 for volume, 1 for panning and 2 for pitch, and decides which
// flag bits are known and how node values are scaled. The cursor ends behind the whole node table
// whatever the count says, which the caller relies on to find the next envelope.
void ReadEnvelope(InputView &view, EnvelopeRecord &env, int kind, uint32_t instrument, ReadReport &report) {
  const uint8_t flags = ReadU8(view);
  uint8_t count = ReadU8(view);
  env.loop_begin = ReadU8(view);
  env.loop_last = ReadU8(view);
  env.sustain_begin = ReadU8(view);
  env.sustain_last = ReadU8(view);
  if (flags & 0x01) env.flags |= ENV_FLAG_ENABLED;
  if (flags & 0x02) env.flags |= ENV_FLAG_LOOP;
  if (flags & 0x04) env.flags |= ENV_FLAG_SUSTAIN;
  if (flags & 0x08) env.flags |= ENV_FLAG_CARRY;
  if (kind == 2 && (flags & 0x80)) env.flags |= ENV_FLAG_FILTER;
  // Bit 0x80 has a meaning in the pitch envelope alone, where it makes it a filter envelope, so it
  // counts as unknown in the other two.
  if (flags & (kind == 2 ? 0x70 : 0xF0))
    report.notes.push_back(Format("instrument %u: envelope flag bits 0x%02X are not kept", instrument, flags & (kind == 2 ? 0x70 : 0xF0)));
  // The count comes from the file and later bounds the use of nodes[], so it is cut to the array's
  // size before it is stored.
  if (count > kEnvelopeNodes) {
    report.dropped.push_back(Format("instrument %u: envelope nodes past 25", instrument));
    count = kEnvelopeNodes;
  }
  env.node_count = count;
  for (uint32_t i = 0; i < kEnvelopeNodes; ++i) {
    const int8_t value = static_cast<int8_t>(ReadU8(view));
    const uint16_t tick = ReadU16(view);
    // The node's three bytes have been read by now; skipping before the reads would leave the
    // cursor inside the table.
    if (i >= count) continue;
    env.nodes[i].tick = tick;
    // Volume values are kept as they are. Panning and pitch values are signed in the file and are
    // moved up by 32: panning -32 to 32 becomes 0 to 64, and pitch is also multiplied by 32, so 0
    // becomes 1024 and 32 becomes 2048.
    if (kind == 0) env.nodes[i].value = static_cast<uint8_t>(value);
    else if (kind == 1) env.nodes[i].value = static_cast<uint16_t>(value + 32);
    else env.nodes[i].value = static_cast<uint16_t>(static_cast<uint8_t>(value + 32) << 5);
  }
}

// Reads an instrument of the IT 2 layout. The file view is a copy, so the seek does not move the
// caller's cursor. The size and the mark are checked before anything is stored, and every later
// read stays inside the 554-byte view, in the order of the file's fields.
bool ReadInstrument(InputView file, uint32_t pointer, uint32_t index, DraftInstrument &ins, ReadReport &report) {
  SeekTo(file, pointer);
  InputView v = TakeView(file, kInstrumentSize);
  if (v.length < kInstrumentSize || std::memcmp(v.data, "IMPI", 4) != 0) return false;
  InstrumentRecord &r = ins.record;
  const uint32_t number = index + 1;
  SkipBytes(v, 4);
  ins.file_name = ReadField(v, 12, report, Format("instrument %u file name", number));
  SkipBytes(v, 1);
  r.new_note_action = ReadU8(v);
  r.duplicate_check_type = ReadU8(v);
  r.duplicate_check_action = ReadU8(v);
  const uint16_t fadeout = ReadU16(v);
  if (fadeout > 0x7FF) report.dropped.push_back(Format("instrument %u: fade-out %u above 2047", number, fadeout));
  // The record counts fade-out in steps 32 times finer. 2047 << 5 is 65504 and still fits 16 bits;
  // 2048 would wrap to 0, which is why anything above 2047 is reported.
  r.fadeout = static_cast<uint16_t>(fadeout << 5);
  r.pitch_pan_separation = ReadU8(v);
  r.pitch_pan_center = ReadU8(v);
  r.global_volume = ReadU8(v);
  const uint8_t pan = ReadU8(v);
  // Here the top bit set means that the instrument has no default pan, the reverse of the sample
  // header.
  r.panning = (pan & 0x80) ? -1 : PanFrom64(pan);
  if ((pan & 0x80) && pan != 0x80) report.notes.push_back(Format("instrument %u: an unused default pan is not kept", number));
  if (!(pan & 0x80) && pan > 64) report.dropped.push_back(Format("instrument %u: default pan %u above 64", number, pan));
  r.random_volume = ReadU8(v);
  r.random_pan = static_cast<uint16_t>(ReadU8(v) * 4);
  SkipBytes(v, 4);  // tracker version and sample count: written back as 0
  ins.name = ReadField(v, 26, report, Format("instrument %u name", number));
  r.filter_cutoff = ReadU8(v);
  r.filter_resonance = ReadU8(v);
  const uint8_t midi_channel = ReadU8(v);
  const uint8_t midi_program = ReadU8(v);
  const uint16_t midi_bank = ReadU16(v);
  if (midi_channel == 1) report.dropped.push_back(Format("instrument %u: MIDI channel 1 (written back as none)", number));
  // The file's channel is one higher than the record's: 2 becomes 1. With 0 or 1 the record's MIDI
  // fields stay untouched, so program and bank count only together with a channel.
  if (midi_channel >= 2) {
    r.midi_channel = static_cast<uint8_t>(midi_channel - 1);
    r.midi_program = midi_program;
    r.midi_bank = static_cast<uint8_t>(midi_bank);
    if (midi_bank > 0xFF) report.dropped.push_back(Format("instrument %u: MIDI bank above 255", number));
  }
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) {
    r.sample_map[k].note = ReadU8(v);
    const uint8_t sample = ReadU8(v);
    // Sample numbers start at 1 in the file and at 0 in the record, so 0, no sample, needs a value
    // of its own: 0xFFFF.
    r.sample_map[k].sample = sample == 0 ? 0xFFFF : static_cast<uint16_t>(sample - 1);
  }
  ReadEnvelope(v, r.volume_envelope, 0, number, report);
  // One byte lies between an envelope's nodes and the next envelope's flags; without the skip all
  // later fields would be read one byte off.
  SkipBytes(v, 1);
  ReadEnvelope(v, r.panning_envelope, 1, number, report);
  SkipBytes(v, 1);
  ReadEnvelope(v, r.pitch_envelope, 2, number, report);
  return true;
}

// The instrument layout of IT before 2.00: one volume envelope given as up
// to 25 (tick, value) nodes ended by tick 255, a duplicate-note check that
// is on or off, a fade-out in steps twice as large, and no pan, volume,
// filter or MIDI settings (the defaults stand for them).
bool ReadOldInstrument(InputView file, uint32_t pointer, uint32_t index, DraftInstrument &ins, ReadReport &report) {
  // Same copy of the view, size check and mark check as in ReadInstrument; only the fields behind
  // the file name differ.
  SeekTo(file, pointer);
  InputView v = TakeView(file, kInstrumentSize);
  if (v.length < kInstrumentSize || std::memcmp(v.data, "IMPI", 4) != 0) return false;
  InstrumentRecord &r = ins.record;
  SkipBytes(v, 4);
  ins.file_name = ReadField(v, 12, report, Format("instrument %u file name", index + 1));
  SkipBytes(v, 1);
  const uint8_t flags = ReadU8(v);
  EnvelopeRecord &env = r.volume_envelope;
  env.loop_begin = ReadU8(v);
  env.loop_last = ReadU8(v);
  env.sustain_begin = ReadU8(v);
  env.sustain_last = ReadU8(v);
  SkipBytes(v, 2);
  // Doubled in 32 bits, as the product can pass 16. A file value of 100 becomes 200 and is stored
  // as 6400; from 1024 on the result is above 2047 and loses its high bits in the shift.
  const uint32_t fadeout = 2u * ReadU16(v);
  if (fadeout > 0x7FF) report.dropped.push_back(Format("instrument %u: fade-out above the song model's", index + 1));
  r.fadeout = static_cast<uint16_t>(fadeout << 5);
  r.new_note_action = ReadU8(v);
  r.duplicate_check_type = ReadU8(v) != 0 ? 1 : 0;  // on: same note
  SkipBytes(v, 4);
  ins.name = ReadField(v, 26, report, Format("instrument %u name", index + 1));
  SkipBytes(v, 6);
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) {
    r.sample_map[k].note = ReadU8(v);
    const uint8_t sample = ReadU8(v);
    r.sample_map[k].sample = sample == 0 ? 0xFFFF : static_cast<uint16_t>(sample - 1);
  }
  SkipBytes(v, 200);  // the envelope drawn out tick by tick; the nodes say it all
  if (flags & 0x01) env.flags |= ENV_FLAG_ENABLED;
  if (flags & 0x02) env.flags |= ENV_FLAG_LOOP;
  if (flags & 0x04) env.flags |= ENV_FLAG_SUSTAIN;
  if (flags & 0x08) env.flags |= ENV_FLAG_CARRY;
  uint32_t count = 0;
  // Both bytes of a pair are read before the tick is tested, and the 255 pair is not counted. A
  // full table has no end mark, so the array's size ends the loop too.
  while (count < kEnvelopeNodes) {
    const uint8_t tick = ReadU8(v);
    const uint8_t value = ReadU8(v);
    if (tick == 0xFF) break;
    env.nodes[count].tick = tick;
    env.nodes[count].value = value;
    ++count;
  }
  env.node_count = static_cast<uint8_t>(count);
  r.global_volume = 128;
  r.panning = -1;
  r.pitch_pan_center = 60;  // C-5, what IT 2 writes when nothing is set
  report.notes.push_back(Format("instrument %u: the IT 1 layout is written back as the IT 2 one", index + 1));
  return true;
}

// What ReadSampleData needs beyond the song's own sample record: where the data lies and how it is
// coded. The length here is the file's own, while the record's is cut to kMaxSampleFrames.
struct SampleHeader {
  uint32_t length, pointer;
  uint8_t flags, convert;
};

// Fills the draft's record and the header for ReadSampleData from the 80 bytes at the pointer,
// without touching the sample data itself. False means that the header is not whole or lacks its
// mark, and ReadItModule then gives up on the file.
bool ReadSampleHeader(InputView file, uint32_t pointer, uint32_t index, DraftSample &s, SampleHeader &h,
                      ReadReport &report) {
  SeekTo(file, pointer);
  InputView v = TakeView(file, kSampleHeaderSize);
  if (v.length < kSampleHeaderSize || std::memcmp(v.data, "IMPS", 4) != 0) return false;
  SkipBytes(v, 4);
  s.file_name = ReadField(v, 12, report, Format("sample %u file name", index + 1));
  SkipBytes(v, 1);
  s.record.global_volume = ReadU8(v);
  h.flags = ReadU8(v);
  s.record.volume = ReadU8(v);
  s.name = ReadField(v, 26, report, Format("sample %u name", index + 1));
  h.convert = ReadU8(v);
  const uint8_t pan = ReadU8(v);
  h.length = ReadU32(v);
  s.record.loop_start = ReadU32(v);
  s.record.loop_end = ReadU32(v);
  s.record.frequency = ReadU32(v);
  s.record.sustain_start = ReadU32(v);
  s.record.sustain_end = ReadU32(v);
  h.pointer = ReadU32(v);
  s.record.vibrato_rate = ReadU8(v);
  s.record.vibrato_depth = ReadU8(v);
  s.record.vibrato_sweep = ReadU8(v);
  s.record.vibrato_type = ReadU8(v);
  s.record.panning = PanOrNone(pan, pan & 0x80);
  if ((pan & 0x7F) > 64) report.dropped.push_back(Format("sample %u: default pan above 64", index + 1));
  if (!(pan & 0x80) && pan != 0) report.notes.push_back(Format("sample %u: an unused default pan is not kept", index + 1));
  const uint8_t f = h.flags;
  // Bit 0 says whether the slot has data. Setting the length to 0 makes ReadSampleData return at
  // once and keeps the slot out of data sharing, whatever its pointer holds.
  if (!(f & 0x01)) {
    if (h.length != 0) report.notes.push_back(Format("sample %u: the length of a slot without data is not kept", index + 1));
    h.length = 0;
  }
  // Bit 0x08, compressed data, has no flag in the record: it concerns only the way the data is
  // read, and ReadSampleData takes it from the header.
  if (f & 0x02) s.record.flags |= SMP_FLAG_16BIT;
  if (f & 0x04) s.record.flags |= SMP_FLAG_STEREO;
  if (f & 0x10) s.record.flags |= SMP_FLAG_LOOP;
  if (f & 0x20) s.record.flags |= SMP_FLAG_SUSTAIN;
  if (f & 0x40) s.record.flags |= SMP_FLAG_PINGPONG;
  if (f & 0x80) s.record.flags |= SMP_FLAG_SUSTAIN_PINGPONG;
  s.record.length = std::min(h.length, kMaxSampleFrames);
  if (h.length > kMaxSampleFrames) report.dropped.push_back(Format("sample %u: frames past %u", index + 1, kMaxSampleFrames));
  return true;
}

// What makes two samples' data the same: where it is, how it is coded and
// how much of it there is.
struct SampleDataKey {
  uint32_t pointer, length;
  uint8_t flags, convert;
  // std::map finds equal keys through this order alone, so a field left out of both lists would
  // make samples with different data share one decode.
  bool operator<(const SampleDataKey &o) const {
    return std::tie(pointer, length, flags, convert) < std::tie(o.pointer, o.length, o.flags, o.convert);
  }
};

// False when the file's budget of values refuses the sample (the draft's
// failure says so).
bool ReadSampleData(InputView file, const SampleHeader &h, uint32_t index, DraftSample &s, SongDraft &draft,
                    ReadReport &report) {
  // The record's length, already cut to the limit, is used here and not the header's. Three
  // codings follow: IT compression, 4-bit ADPCM and plain PCM. Each asks TakeSampleValues for its
  // values before it decodes.
  const uint32_t length = s.record.length;
  if (length == 0) return true;
  const bool sixteen = s.record.flags & SMP_FLAG_16BIT;
  const uint32_t channels = (s.record.flags & SMP_FLAG_STEREO) ? 2 : 1;
  SeekTo(file, h.pointer);
  if (h.flags & 0x08) {
    const bool it215 = (h.convert & 0x04) != 0;
    // A code takes at least one bit: no more values than eight a byte.
    const uint64_t most = 8 * static_cast<uint64_t>(BytesLeft(file)) / channels;
    // The bound keeps a damaged length from reserving far more memory than the data could fill.
    // With 1000 bytes left, a stereo sample gets at most 8 * 1000 / 2 = 4000 frames.
    if (s.record.length > most) {
      s.record.length = static_cast<uint32_t>(most);
      report.dropped.push_back(Format("sample %u: compressed data cut short by the end of the file", index + 1));
    }
    if (!TakeSampleValues(draft, static_cast<uint64_t>(s.record.length) * channels, index + 1)) return false;
    bool complete = true;
    // The channels' blocks lie one after the other: each call moves the cursor of file past the
    // blocks it used, so the second channel starts where the first ended. The order of the calls
    // must stay.
    for (uint32_t c = 0; c < channels; ++c) {
      s.channels[c].assign(s.record.length, 0);
      complete &= DecompressItSample(file, sixteen, it215, s.record.length, s.channels[c].data());
    }
    if (!complete) report.dropped.push_back(Format("sample %u: compressed data cut short (silence)", index + 1));
    if (h.convert & ~0x05u) report.notes.push_back(Format("sample %u: conversion bits 0x%02X are not kept", index + 1, h.convert & ~0x05u));
    return true;
  }
  if (h.convert == 0xFF && !sixteen && channels == 1) {
    report.notes.push_back(Format("sample %u: 4-bit ADPCM data is stored as 8-bit PCM", index + 1));
    // The codes come after 16 bytes, two to a byte with an odd last one rounded up: 5 values take
    // 16 + 3 bytes.
    const ByteView coded = TakeBlock(file, 16 + (length + 1) / 2);
    // Only values whose codes are in the file are charged to the budget. The min drops the spare
    // half of a last byte: 3 code bytes could give 6 values, but a length of 5 asks for 5.
    const uint64_t present = coded.size > 16 ? 2 * static_cast<uint64_t>(coded.size - 16) : 0;
    if (!TakeSampleValues(draft, std::min<uint64_t>(length, present), index + 1)) return false;
    DecodeAdpcm(coded, s);
    return true;
  }
  if (h.convert & ~0x07u)
    report.dropped.push_back(Format("sample %u: conversion bits 0x%02X (data taken as plain PCM)", index + 1, h.convert & ~0x07u));
  // Counted in 64 bits, as frames times 2 bytes times 2 channels may not fit 32; the block is then
  // capped to what a 32-bit size can say.
  const uint64_t bytes = static_cast<uint64_t>(length) * (sixteen ? 2 : 1) * channels;
  ByteView data = TakeBlock(file, static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
  // Charges whole frames that are present: 10 bytes of 16-bit stereo are 2 frames of 4 bytes, thus
  // 4 values.
  if (!TakeSampleValues(draft, std::min<uint64_t>(length, data.size / ((sixteen ? 2 : 1) * channels)) * channels, index + 1))
    return false;
  // Declared outside the if because data points into it until DecodePcm has run.
  std::vector<uint8_t> swapped;
  if (sixteen && (h.convert & 0x02)) {  // big-endian 16-bit values
    swapped.assign(data.data, data.data + data.size);
    // Swaps in pairs and leaves an odd last byte alone, which a block cut short by the end of the
    // file can have.
    for (size_t k = 0; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
    data = ByteView{swapped.data(), static_cast<uint32_t>(swapped.size())};
  }
  if (!DecodePcm(data, s, sixteen, !(h.convert & 0x01), (h.convert & 0x04) != 0))
    report.dropped.push_back(Format("sample %u: data cut short by the end of the file", index + 1));
  return true;
}

// One packed pattern into its grid; channels from `channels` on are counted
// in *used_channels and their cells dropped (the grid was sized before).
void ReadPattern(InputView file, uint32_t pointer, SongDraft &draft, uint32_t index, uint32_t *bad_notes,
                 ReadReport &report) {
  // Offset 0 is IT's way to say an empty pattern of 64 rows without storing one.
  if (pointer == 0) {
    AddPattern(draft, 64, false);
    return;
  }
  SeekTo(file, pointer);
  // The 8-byte header holds the size of the packed data, the row count and 4 bytes that are
  // skipped; the size does not include the header.
  const uint32_t length = ReadU16(file);
  const uint32_t rows = ReadU16(file);
  SkipBytes(file, 4);
  if (rows > kMaxPatternRows) {
    report.dropped.push_back(Format("pattern %u: rows past %u", index, kMaxPatternRows));
  }
  // A pattern of row ends alone is empty: no grid for it.
  DraftPattern &pattern = AddPattern(draft, std::min(rows, kMaxPatternRows), length > rows);
  InputView packed = TakeView(file, length);
  // Masks and last values are kept from row to row, since an entry may leave out its mask or refer
  // to an earlier value. They start at zero in each pattern.
  uint8_t mask[kChannels] = {};
  TrackCell last[kChannels] = {};
  // The loop head has no step: only a zero byte ends a row, and any number of entries may come
  // before it. Data that ends early leaves the remaining rows as they are.
  for (uint32_t r = 0; r < pattern.rows && !AtEnd(packed);) {
    const uint8_t b = ReadU8(packed);
    if (b == 0) {
      ++r;
      continue;
    }
    // The low bits hold the channel plus 1 and bit 7 says that a new mask byte follows: 0x01 and
    // 0x81 are both channel 0, but only 0x81 brings a mask.
    const uint32_t c = (b - 1) & 63;
    if (b & 0x80) mask[c] = ReadU8(packed);
    const uint8_t m = mask[c];
    // A channel may have two entries in one row: players take the fields
    // of both, so each entry sets only the fields it holds.
    TrackCell outside{};
    // An entry beyond the grid is still read in full, into a scratch cell, because its bytes must
    // be passed to reach the next entry and its values kept for later ones.
    TrackCell &cell = c < draft.header.num_channels ? CellAt(draft, pattern, r, c) : outside;
    if (m & 0x01) last[c].note = ReadU8(packed);
    if (m & 0x02) last[c].instrument = ReadU8(packed);
    if (m & 0x04) last[c].volume = ReadU8(packed);
    if (m & 0x08) {
      last[c].effect = ReadU8(packed);
      last[c].param = ReadU8(packed);
    }
    // The low four mask bits bring a new value, the high four repeat the channel's last one. Both
    // end here with the value in last[c], so the two bits are tested together; the same holds for
    // the three fields below.
    if (m & 0x11) {
      const uint8_t n = last[c].note;
      if (n == 253) ++*bad_notes;
      // Notes move up by one, which leaves 0 for a cell without a note: 0 becomes 1 and 119
      // becomes 120. 254 and 255 keep their values. 253 would become 254, the note cut, and is
      // counted for the report.
      cell.note = n < 253 ? static_cast<uint8_t>(n + 1) : (n == 253 ? 254 : n);
    }
    if (m & 0x22) cell.instrument = last[c].instrument;
    // Stored plus 1 as well, so that volume 0 differs from no volume: 0 becomes 1, 64 becomes 65,
    // and 255 becomes 0.
    if (m & 0x44) cell.volume = last[c].volume == 255 ? 0 : static_cast<uint8_t>(last[c].volume + 1);
    if (m & 0x88) {
      cell.effect = last[c].effect;
      // Without an effect the writer stores no parameter: none is kept.
      cell.param = cell.effect != 0 ? last[c].param : 0;
    }
  }
}

// The chunks trackers put after the header tables: pattern names (PNAM,
// 32 bytes each) and channel names (CNAM, 20 bytes each), which the song
// model has no place for, and the plugin chunks, in any order.
void ReadNamesAndPlugins(InputView &file, SongDraft &draft, ReadReport &report) {
  while (BytesLeft(file) >= 8) {
    const ByteView tag = PeekBlock(file, 4);
    const bool patterns = std::memcmp(tag.data, "PNAM", 4) == 0, channels = std::memcmp(tag.data, "CNAM", 4) == 0;
    if (!patterns && !channels) {
      // ReadPluginChunks leaves the cursor alone at a tag it does not know. An unmoved cursor
      // therefore means that no chunk follows; without this test the loop would not end.
      const uint32_t before = file.cursor;
      ReadPluginChunks(file, draft, report);
      if (file.cursor == before) return;
      continue;
    }
    SkipBytes(file, 4);
    const uint32_t length = ReadU32(file);
    const ByteView names = TakeBlock(file, length);
    const uint32_t width = patterns ? 32 : 20;
    uint32_t named = 0;
    // Counts the names that hold at least one byte other than zero; a last name cut short counts
    // too. A CNAM chunk of 40 bytes reports at most 2.
    for (uint32_t at = 0; at < names.size; at += width) {
      bool any = false;
      for (uint32_t k = at; k < names.size && k < at + width; ++k) any |= names.data[k] != 0;
      named += any;
    }
    if (named != 0) report.dropped.push_back(Format("%u %s names", named, patterns ? "pattern" : "channel"));
  }
}

// The highest channel that a pattern's cells use, plus 1.
uint32_t ChannelsUsed(InputView file, uint32_t pointer) {
  // Walks the packed entries just as ReadPattern does but only passes over their values. Row ends
  // are ignored, so entries behind the last row count as well and the result is not lower than
  // what ReadPattern meets.
  if (pointer == 0) return 0;
  SeekTo(file, pointer);
  const uint32_t length = ReadU16(file);
  SkipBytes(file, 6);
  InputView packed = TakeView(file, length);
  uint8_t mask[kChannels] = {};
  uint32_t used = 0;
  while (!AtEnd(packed)) {
    const uint8_t b = ReadU8(packed);
    if (b == 0) continue;
    const uint32_t c = (b - 1) & 63;
    if (b & 0x80) mask[c] = ReadU8(packed);
    const uint8_t m = mask[c];
    // Only the low four mask bits have bytes behind them: one each for note, instrument and
    // volume, two for effect and parameter. Mask 0x0B skips 1 + 1 + 2 = 4 bytes; 0xF0 skips none.
    SkipBytes(packed, ((m & 1) ? 1 : 0) + ((m & 2) ? 1 : 0) + ((m & 4) ? 1 : 0) + ((m & 8) ? 2 : 0));
    if (c + 1 > used) used = c + 1;
  }
  return used;
}
}  // namespace

// Reads front to back as far as the layout is sequential: fixed header, orders, offset tables,
// then the optional edit history, macro block and chunks. The rest is reached through the offsets:
// message, instruments, samples, patterns. The patterns are scanned once for the channel count
// before they are decoded. Damaged headers, exceeded limits or a spent sample budget end the read
// with a Failure; smaller losses go to the report, as dropped when something is lost or changed
// and as notes otherwise.
ModuleReadResult ReadItModule(const uint8_t *data, uint32_t size, const ReadLimits &limits) {
  InputView file = MakeInputView(data, size);
  // The fixed header is 192 bytes: 64 of fields, then 64 channel pans and 64 channel volumes. With
  // this test the reads up to the volumes stay inside the file.
  if (size < 192 || std::memcmp(data, "IMPM", 4) != 0) return Failure("not an IT file");
  ModuleReadResult result;
  result.format = ModuleFormat::kIt;
  ReadReport &report = result.report;
  SongDraft draft;
  StartDraft(draft, size, limits);
  SongHeader &h = draft.header;
  h.flags = SONG_FLAG_IT;
  SeekTo(file, 4);
  draft.name = ReadField(file, 26, report, "song name");
  SkipBytes(file, 2);
  const uint32_t orders = ReadU16(file);
  const uint32_t instruments = ReadU16(file);
  const uint32_t samples = ReadU16(file);
  const uint32_t patterns = ReadU16(file);
  const uint16_t created = ReadU16(file);
  const uint16_t compatible = ReadU16(file);
  const uint16_t flags = ReadU16(file);
  const uint16_t special = ReadU16(file);
  h.global_volume = ReadU8(file);
  const uint8_t mix = ReadU8(file);
  h.initial_speed = ReadU8(file);
  h.initial_tempo = ReadU8(file);
  h.pan_separation = ReadU8(file);
  const uint8_t wheel = ReadU8(file);
  const uint32_t message_length = ReadU16(file);
  const uint32_t message_offset = ReadU32(file);
  SkipBytes(file, 4);
  uint8_t pans[kChannels], volumes[kChannels];
  ReadBytes(file, pans, kChannels);
  ReadBytes(file, volumes, kChannels);
  // Cells and sample maps name instruments and samples in one byte with 0 for none, which leaves
  // 255 of each.
  if (instruments > 255 || samples > 255 || patterns > 256) return Failure("more than 255 instruments or samples, or 256 patterns");

  if (created != 0x0214 || compatible != 0x0214)
    report.notes.push_back(Format("tracker versions 0x%04X/0x%04X are written back as 0x0214", created, compatible));
  if (flags & 0x04) h.flags |= SONG_FLAG_INSTRUMENT_MODE;
  if (flags & 0x08) h.flags |= SONG_FLAG_LINEAR_SLIDES;
  // This flag and the next are the file's bits turned round: a clear bit in the file sets the
  // song's NO_ flag.
  if (!(flags & 0x10)) h.flags |= SONG_FLAG_NO_OLD_EFFECTS;
  if (!(flags & 0x20)) h.flags |= SONG_FLAG_NO_COMPAT_GXX;
  if (flags & 0x1000) h.flags |= SONG_FLAG_IT_BIT12;
  if (!(flags & 0x01)) report.dropped.push_back("mono mixing (written back as stereo)");
  // 0x103D is the set of bits handled above: 0, 2, 3, 4, 5 and 12. A newly supported bit has to be
  // added to both masks, or it is still reported as dropped.
  if (flags & ~0x103Du) report.dropped.push_back(Format("header flags 0x%04X", flags & ~0x103Du));
  if (wheel != 0) report.dropped.push_back(Format("pitch wheel depth %u", wheel));
  bool exact = true;
  h.mix_volume = MixVolumeCode(mix, &exact);
  if (!exact) report.dropped.push_back(Format("mix volume %u (written back as %u)", mix, MixVolumeOf(h.mix_volume)));

  for (uint32_t o = 0; o < orders; ++o) draft.orders.push_back(ReadU8(file));
  // The writer closes the list with one 255 of its own.
  if (!draft.orders.empty() && draft.orders.back() == 255) draft.orders.pop_back();
  else report.notes.push_back("the order list gets a closing 255");
  // The three offset tables follow the orders without a gap, instruments first and patterns last,
  // so they have to be read in this order.
  std::vector<uint32_t> instrument_pointers(instruments), sample_pointers(samples), pattern_pointers(patterns);
  for (uint32_t &p : instrument_pointers) p = ReadU32(file);
  for (uint32_t &p : sample_pointers) p = ReadU32(file);
  for (uint32_t &p : pattern_pointers) p = ReadU32(file);
  // One test serves for all orders and offsets read above. It comes before any offset is used, so
  // that none from beyond the end of the file is followed.
  if (file.overrun) return Failure(Format("the file ends at %u, inside the header tables (orders and offsets)", size));
  // The history, the macro block and the chunks have no offsets of their own: each starts where
  // the one before ends. A history must be passed even though it is not kept, 2 bytes of count and
  // 8 for each entry.
  if (special & 0x02) {
    const uint32_t entries = ReadU16(file);
    if (entries != 0) report.notes.push_back(Format("%u edit history entries are not kept", entries));
    SkipBytes(file, 8 * entries);
  }
  if (special & 0x08) ReadMacroBlock(TakeBlock(file, kMacroBlockSize), draft, report);
  ReadNamesAndPlugins(file, draft, report);
  if (message_length != 0 && (special & 0x01)) {
    // The message is found by its offset, so a copy of the view is moved there and the cursor of
    // file stays. The offset is followed only when special bit 0 is set as well.
    InputView message = file;
    SeekTo(message, message_offset);
    draft.message = FieldText(TakeBlock(message, message_length), report, "message");
  }

  // Channels: as many as the patterns use (players count no more).
  uint32_t channels = 1;
  // Has to come before the patterns are read, as ReadPattern checks channels against num_channels.
  // A song without any entries still gets one channel.
  for (uint32_t p : pattern_pointers) channels = std::max(channels, ChannelsUsed(file, p));
  h.num_channels = static_cast<uint8_t>(channels);
  for (uint32_t c = 0; c < kChannels; ++c) {
    const uint8_t pan = pans[c];
    if (c < channels && (pan & 0x80)) report.dropped.push_back(Format("channel %u: mute bit", c + 1));
    const uint8_t value = pan & 0x7F;
    // 100 is IT's surround mark and becomes 127. It must be caught before PanFrom64, which is
    // meant for positions from 0 to 64.
    if (value == 100) h.channel_pan[c] = 127;  // surround
    else h.channel_pan[c] = static_cast<uint8_t>(PanFrom64(value));
    if (c < channels && value > 64 && value != 100) report.dropped.push_back(Format("channel %u: pan %u", c + 1, value));
    h.channel_volume[c] = volumes[c];
  }
  if (channels < kChannels)
    report.notes.push_back(Format("the header settings of channels %u to 64, which no pattern uses, are not kept", channels + 1));

  if (instruments != 0 && !(flags & 0x04)) report.notes.push_back("instruments of a file in sample mode are not kept");
  if (flags & 0x04) {
    for (uint32_t i = 0; i < instruments; ++i) {
      DraftInstrument ins;
      // The version the file says it is compatible with picks the layout, not the version that
      // created it, which is only reported.
      const bool read = compatible < 0x0200 ? ReadOldInstrument(file, instrument_pointers[i], i, ins, report)
                                            : ReadInstrument(file, instrument_pointers[i], i, ins, report);
      if (!read)
        return Failure(Format("instrument %u is damaged: no whole instrument header (IMPI) at offset %u, where the "
                              "header tables point",
                              i + 1, instrument_pointers[i]));
      draft.instruments.push_back(std::move(ins));
    }
  }
  // Headers that point at the same data the same way share one decode.
  std::map<SampleDataKey, uint32_t> decoded;
  for (uint32_t s = 0; s < samples; ++s) {
    DraftSample sample;
    SampleHeader header{};
    if (!ReadSampleHeader(file, sample_pointers[s], s, sample, header, report))
      return Failure(Format("sample %u is damaged: no whole sample header (IMPS) at offset %u, where the header "
                            "tables point",
                            s + 1, sample_pointers[s]));
    // Made before ReadSampleData, which may shorten the record's length: a later header with the
    // same fields then still finds this entry.
    const SampleDataKey key{header.pointer, sample.record.length, header.flags, header.convert};
    const auto known = decoded.find(key);
    if (sample.record.length != 0 && known != decoded.end()) {
      // Each pass adds one sample to the draft, so the number stored in the map is also the index
      // of the sample whose data is shared. That sample has data of its own, so shares do not form
      // chains.
      sample.shares = static_cast<int32_t>(known->second);
    } else {
      if (!ReadSampleData(file, header, s, sample, draft, report)) return Failure(draft.failure);
      decoded.emplace(key, s);
    }
    draft.samples.push_back(std::move(sample));
  }
  uint32_t bad_notes = 0;
  // bad_notes is summed over all patterns to give a single line in the report.
  for (uint32_t p = 0; p < patterns; ++p) ReadPattern(file, pattern_pointers[p], draft, p, &bad_notes, report);
  if (bad_notes != 0) report.dropped.push_back(Format("%u notes of value 253 (written back as note cut)", bad_notes));
  return FinishRead(draft, result);
}

}  // namespace unkwz
