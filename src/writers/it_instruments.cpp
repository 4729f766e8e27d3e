// SPDX-License-Identifier: Zlib
// IT writer: the IMPI instrument headers, the IMPS sample headers and the
// sample data, each converted from the song model's units and flag layouts.
#include "container/song.h"
#include "writers/emit.h"
#include "writers/it.h"

namespace unkwz {
namespace {
constexpr uint32_t kEnvelopeSize = 82;
constexpr uint32_t kVolumeEnvelopeAt = 0x130;
constexpr uint32_t kPanningEnvelopeAt = 0x182;
constexpr uint32_t kPitchEnvelopeAt = 0x1D4;
constexpr uint8_t kNoInstrumentPan = 128;
static_assert(kPitchEnvelopeAt + kEnvelopeSize + 7 == kImpiSize, "seven zero bytes close the IMPI");

enum class EnvelopeKind { kVolume, kPanning, kPitch };

// The song model orders the loop bits the other way round from IT, and only
// the pitch envelope can drive the filter.
uint8_t ItEnvelopeFlags(uint8_t flags, EnvelopeKind kind) {
  uint8_t it = 0;
  if (flags & ENV_FLAG_ENABLED) it |= 0x01;
  if (flags & ENV_FLAG_LOOP) it |= 0x02;
  if (flags & ENV_FLAG_SUSTAIN) it |= 0x04;
  if (flags & ENV_FLAG_CARRY) it |= 0x08;
  if ((flags & ENV_FLAG_FILTER) && kind == EnvelopeKind::kPitch) it |= 0x80;
  return it;
}

// Panning and pitch node values are stored unsigned, IT keeps them signed
// around 0: panning 0..64 becomes -32..32, pitch 0..2048 (32 steps per unit)
// becomes -32..32.
uint8_t ItNodeValue(uint16_t value, EnvelopeKind kind) {
  switch (kind) {
    case EnvelopeKind::kVolume: return static_cast<uint8_t>(value);
    case EnvelopeKind::kPanning: return static_cast<uint8_t>((value & 0xFF) - 32);
    case EnvelopeKind::kPitch: return static_cast<uint8_t>((value >> 5) - 32);
  }
  return 0;
}

void FillEnvelope(FixedRecord<kImpiSize> &impi, uint32_t at, const EnvelopeRecord &envelope,
                  EnvelopeKind kind) {
  // Both the record and IT hold 25 nodes: a larger count is clamped so that
  // the count byte tells the truth about the nodes that follow.
  const uint32_t nodes = envelope.node_count < kEnvelopeNodes ? envelope.node_count : kEnvelopeNodes;
  impi.U8(at + 0, ItEnvelopeFlags(envelope.flags, kind));
  impi.U8(at + 1, nodes);
  impi.U8(at + 2, envelope.loop_begin);
  impi.U8(at + 3, envelope.loop_last);
  impi.U8(at + 4, envelope.sustain_begin);
  impi.U8(at + 5, envelope.sustain_last);
  for (uint32_t i = 0; i < nodes; ++i) {
    impi.U8(at + 6 + 3 * i, ItNodeValue(envelope.nodes[i].value, kind));
    impi.U16(at + 7 + 3 * i, envelope.nodes[i].tick);
  }  // the byte at 81 is reserved, 0
}

void AppendItInstrument(OutputBuffer &out, const InstrumentRecord &ins) {
  const bool midi = ins.midi_channel != 0;
  FixedRecord<kImpiSize> impi;
  impi.Bytes(0x00, 4, "IMPI");
  impi.Text(0x04, 12, ins.file_name);  // DOS file name; 0x10 reserved
  impi.U8(0x11, ins.new_note_action);
  impi.U8(0x12, ins.duplicate_check_type);
  impi.U8(0x13, ins.duplicate_check_action);
  impi.U16(0x14, ins.fadeout >> 5);  // the song keeps IT's fade-out x 32
  impi.U8(0x16, ins.pitch_pan_separation);
  impi.U8(0x17, ins.pitch_pan_center);
  impi.U8(0x18, ins.global_volume);
  impi.U8(0x19, ins.panning == -1 ? kNoInstrumentPan : ItPanByte(ins.panning));
  impi.U8(0x1A, ins.random_volume);
  impi.U8(0x1B, ins.random_pan >> 2);  // the song keeps IT's value x 4
  // 0x1C tracker version, 0x1E number of samples, 0x1F reserved: all 0.
  impi.Text(0x20, 26, ins.name);
  impi.U8(0x3A, ins.filter_cutoff);
  impi.U8(0x3B, ins.filter_resonance);
  impi.U8(0x3C, midi ? ins.midi_channel + 1 : 0);
  impi.U8(0x3D, midi ? ins.midi_program : 0);
  impi.U16(0x3E, midi ? ins.midi_bank : 0);
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) {
    // IT counts samples from 1 and writes 0 for none; none (0xFFFF) wraps to 0.
    impi.U8(0x40 + 2 * k, ins.sample_map[k].note);
    impi.U8(0x41 + 2 * k, ins.sample_map[k].sample + 1u);
  }
  FillEnvelope(impi, kVolumeEnvelopeAt, ins.volume_envelope, EnvelopeKind::kVolume);
  FillEnvelope(impi, kPanningEnvelopeAt, ins.panning_envelope, EnvelopeKind::kPanning);
  FillEnvelope(impi, kPitchEnvelopeAt, ins.pitch_envelope, EnvelopeKind::kPitch);
  impi.AppendTo(out);
}

uint8_t ItSampleFlags(const SampleRecord &sample) {
  const uint16_t f = sample.flags;
  uint8_t it = 0;
  if (sample.length != 0) it |= 0x01;  // sample present
  if (f & SMP_FLAG_16BIT) it |= 0x02;
  if (f & SMP_FLAG_STEREO) it |= 0x04;
  if (f & SMP_FLAG_LOOP) it |= 0x10;
  if (f & SMP_FLAG_SUSTAIN) it |= 0x20;
  // A ping-pong bit means nothing without its loop.
  if ((f & SMP_FLAG_LOOP) && (f & SMP_FLAG_PINGPONG)) it |= 0x40;
  if ((f & SMP_FLAG_SUSTAIN) && (f & SMP_FLAG_SUSTAIN_PINGPONG)) it |= 0x80;
  return it;
}

void AppendItSample(OutputBuffer &out, const SampleRecord &sample) {
  FixedRecord<kImpsSize> imps;
  imps.Bytes(0x00, 4, "IMPS");
  imps.Text(0x04, 12, sample.file_name);  // DOS file name; 0x10 reserved
  imps.U8(0x11, sample.global_volume);
  imps.U8(0x12, ItSampleFlags(sample));
  imps.U8(0x13, sample.volume);
  imps.Text(0x14, 26, sample.name);
  imps.U8(0x2E, 1);  // convert: signed data
  imps.U8(0x2F, sample.panning == -1 ? 0 : ItPanByte(sample.panning) | 0x80);  // 0x80: use the pan
  imps.U32(0x30, sample.length);
  imps.U32(0x34, sample.loop_start);
  imps.U32(0x38, sample.loop_end);
  imps.U32(0x3C, sample.frequency);  // C5 speed
  imps.U32(0x40, sample.sustain_start);
  imps.U32(0x44, sample.sustain_end);
  imps.U32(kImpsSamplePointer, 0);
  imps.U8(0x4C, sample.vibrato_rate);   // vibrato speed
  imps.U8(0x4D, sample.vibrato_depth);
  imps.U8(0x4E, sample.vibrato_sweep);  // IT calls it the vibrato rate
  imps.U8(0x4F, sample.vibrato_type);
  imps.AppendTo(out);
}
}  // namespace

uint8_t ItPanByte(int32_t pan) { return static_cast<uint8_t>(pan * 64 / 255); }

void WriteItInstrumentHeaders(DecodeContext &ctx, const ItLayout &layout) {
  const Song &song = *ctx.song;
  OutputBuffer &out = ctx.output;
  for (uint32_t i = 0; i < layout.instrument_pointers.entries; ++i) {
    PatchEntry(out, layout.instrument_pointers, i, out.length);
    AppendItInstrument(out, song.instruments[i]);
  }
}

void WriteItSampleHeaders(DecodeContext &ctx, ItLayout &layout) {
  const Song &song = *ctx.song;
  OutputBuffer &out = ctx.output;
  layout.sample_headers_start = out.length;
  for (uint32_t s = 0; s < layout.sample_pointers.entries; ++s) {
    PatchEntry(out, layout.sample_pointers, s, out.length);
    AppendItSample(out, song.samples[s]);
  }
}

void WriteItSampleData(DecodeContext &ctx, const ItLayout &layout) {
  const Song &song = *ctx.song;
  OutputBuffer &out = ctx.output;
  for (uint32_t s = 0; s < layout.sample_pointers.entries; ++s) {
    PatchRecordU32(out, layout.sample_headers_start + kImpsSize * s, kImpsSamplePointer, out.length);
    EmitSampleData(ctx, song.samples[s], 0);
  }
}

}  // namespace unkwz
