// SPDX-License-Identifier: Zlib
#include "pack/demo_song.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "container/command_table.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"

namespace unkwz {
namespace {
// Computes a short tune for a given format and picks the codecs to pack it with. ShapeOf says what
// the format can hold, and MakeDemoSong fills the header from it before MakeSong is called, since
// the tables are sized by those counts. Samples, instruments where there are any, and patterns
// then fill the tables. Lead, bass, drum and pad keep the same order in samples, instruments,
// notes and codec lists, so a change of order must be made in all of them. The track count starts
// as an upper bound and is lowered once the patterns are written.
constexpr double kPi = 3.14159265358979323846;

struct FormatShape {
  uint32_t flags;
  uint8_t channels;
  // One row count for each of the three patterns.
  uint16_t rows[3];
  bool has_instruments;
  bool sixteen_bit_allowed;
  bool stereo_sample;
  bool has_message;
};

FormatShape ShapeOf(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kIt:
      return {SONG_FLAG_IT | SONG_FLAG_INSTRUMENT_MODE | SONG_FLAG_LINEAR_SLIDES, 8, {64, 32, 48}, true, true, true, true};
    case ModuleFormat::kS3m: return {SONG_FLAG_S3M, 8, {64, 64, 64}, false, true, false, false};
    case ModuleFormat::kMod: return {SONG_FLAG_MOD, 4, {64, 64, 64}, false, false, false, false};
    case ModuleFormat::kMtm: return {SONG_FLAG_MTM, 4, {64, 64, 64}, false, false, false, true};
    // XM sets no format flag of its own here, only the one for linear slides.
    case ModuleFormat::kXm: return {SONG_FLAG_LINEAR_SLIDES, 6, {64, 32, 48}, true, true, false, true};
  }
  // Reached only for a value that is no enumerator; the shape is then all zeros, without channels.
  return {};
}

// ---- samples ----------------------------------------------------------------

std::vector<int16_t> Lead(uint32_t frames) {
  std::vector<int16_t> v(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = 2 * kPi * i / 50.0;  // 50 frames a period: a whole number of periods loops cleanly
    // The amplitudes add up to at most 26000, so the sum fits 16 bits.
    v[i] = static_cast<int16_t>(20000 * std::sin(t) + 6000 * std::sin(3 * t));
  }
  return v;
}

// A sawtooth of 100 frames a period, from -30000 up to 99 * 600 - 30000 = 29400. The subtraction
// is unsigned and wraps for the first 50 steps; the cast to 16 bits restores the negative values.
std::vector<int16_t> Bass(uint32_t frames) {
  std::vector<int16_t> v(frames);
  for (uint32_t i = 0; i < frames; ++i) v[i] = static_cast<int16_t>(((i % 100) * 600) - 30000);
  return v;
}

// Noise from a linear congruential generator with a fixed seed, so each build of the song gets the
// same sequence. The upper 16 bits are used because the low bits of such a generator repeat after
// short periods. The envelope falls from 1 to about e^-5, under one percent, by the last frame.
std::vector<int16_t> Drum(uint32_t frames) {
  std::vector<int16_t> v(frames);
  uint32_t noise = 12345;
  for (uint32_t i = 0; i < frames; ++i) {
    noise = noise * 1103515245u + 12345u;
    const double envelope = std::exp(-5.0 * i / frames);
    v[i] = static_cast<int16_t>(static_cast<int16_t>(noise >> 16) * envelope);
  }
  return v;
}

// The detune factor multiplies the pitch. At 1.0 a period is 80 frames, so the loop from 400 to
// 2000 holds exactly 20 of them.
std::vector<int16_t> Pad(uint32_t frames, double detune) {
  std::vector<int16_t> v(frames);
  for (uint32_t i = 0; i < frames; ++i) v[i] = static_cast<int16_t>(12000 * std::sin(2 * kPi * i * detune / 80.0));
  return v;
}

// 8-bit formats hold only the high byte of each value.
std::vector<int16_t> AsEightBit(std::vector<int16_t> v) {
  // Clearing the low byte rounds downwards: -1 is 0xFFFF and becomes 0xFF00, which is -256.
  for (int16_t &x : v) x = static_cast<int16_t>(x & 0xFF00);
  return v;
}

// An empty ch1 means a mono sample. The loop points count frames, and loop_flags is added to the
// flags as given.
void AddSample(Song &song, uint32_t s, const char *name, std::vector<int16_t> ch0, std::vector<int16_t> ch1,
               bool sixteen_bit, uint32_t loop_start, uint32_t loop_end, uint16_t loop_flags, uint32_t frequency) {
  SampleRecord &sample = song.samples[s];
  if (!sixteen_bit) {
    ch0 = AsEightBit(ch0);
    if (!ch1.empty()) ch1 = AsEightBit(ch1);
  }
  SetSampleChannels(sample, ch0, ch1);
  sample.name = CopyText(name);
  // The stereo flag follows from whether a second channel was passed, so it cannot disagree with
  // the data.
  sample.flags = static_cast<uint16_t>((sixteen_bit ? SMP_FLAG_16BIT : 0) | (ch1.empty() ? 0 : SMP_FLAG_STEREO) | loop_flags);
  sample.loop_start = loop_start;
  sample.loop_end = loop_end;
  sample.volume = 64;
  sample.panning = -1;
  sample.global_volume = 64;
  sample.frequency = frequency;
}

void AddSamples(Song &song, ModuleFormat format, const FormatShape &shape) {
  // IT and S3M keep a rate in Hz; the others keep a finetune in the low byte
  // (biased by 128 for XM and MOD).
  const bool rate_in_hz = format == ModuleFormat::kIt || format == ModuleFormat::kS3m;
  // Each value of the finetune formats means no detuning: 0x80 is 0 plus the bias of 128, and MTM
  // has no bias.
  const uint32_t frequency = rate_in_hz ? 22050 : (format == ModuleFormat::kMtm ? 0 : 0x80);
  const bool wide = shape.sixteen_bit_allowed;
  AddSample(song, 0, "lead", Lead(2000), {}, false, 0, 2000, SMP_FLAG_LOOP, frequency);
  // The loop of 2000 frames is 20 whole periods of the sawtooth, so it joins without a jump.
  AddSample(song, 1, "bass", Bass(3000), {}, wide, 1000, 3000, SMP_FLAG_LOOP, frequency);
  AddSample(song, 2, "drum", Drum(1500), {}, false, 0, 0, 0, frequency);
  // S3M, MOD and MTM have no ping-pong loops, so their pad loops forwards.
  const bool pingpong = format == ModuleFormat::kIt || format == ModuleFormat::kXm;
  AddSample(song, 3, "pad", Pad(2400, 1.0), shape.stereo_sample ? Pad(2400, 1.01) : std::vector<int16_t>{}, wide, 400,
            2000, static_cast<uint16_t>(SMP_FLAG_LOOP | (pingpong ? SMP_FLAG_PINGPONG : 0)), frequency);
  // Overwrites the 64 set by AddSample, so this must follow the four calls. The number is
  // one-based and agrees with AddInstruments, where instrument i plays sample i.
  if (format == ModuleFormat::kXm) {
    for (uint32_t s = 0; s < 4; ++s) song.samples[s].global_volume = static_cast<uint8_t>(s + 1);  // owning instrument
  }
}

// Pairs instrument i with sample i. The name table has four entries, so the header must not ask
// for more instruments.
void AddInstruments(Song &song) {
  static const char *const kNames[] = {"lead", "bass", "drum", "pad"};
  for (uint32_t i = 0; i < song.header.num_instruments; ++i) {
    InstrumentRecord &ins = song.instruments[i];
    ins.name = CopyText(kNames[i]);
    // Entry k holds k itself, so no key is transposed, and the whole keyboard plays one sample.
    for (uint32_t k = 0; k < kSampleMapEntries; ++k) ins.sample_map[k] = SampleMapEntry{static_cast<uint16_t>(k), static_cast<uint16_t>(i)};
    ins.volume_envelope.flags = ENV_FLAG_ENABLED | ENV_FLAG_SUSTAIN;
    ins.volume_envelope.node_count = 3;
    // Both ends of the sustain are node 1, so a held note rests at level 48 and falls to 0 once
    // released.
    ins.volume_envelope.sustain_begin = ins.volume_envelope.sustain_last = 1;
    ins.volume_envelope.nodes[0] = {0, 64};
    ins.volume_envelope.nodes[1] = {10, 48};
    ins.volume_envelope.nodes[2] = {40, 0};
    ins.fadeout = 1024;
    ins.global_volume = 128;
    ins.panning = -1;
  }
}

// ---- patterns ---------------------------------------------------------------

TrackRow Note(uint8_t note, uint8_t instrument) {
  // Arguments are one-based and the commands hold zero-based values: Note(60, 3) stores note 59
  // and instrument 2. A zero would wrap to 255, so callers start at 1.
  return {{kCmdNote, static_cast<uint8_t>(note - 1)}, {kCmdInstrument, static_cast<uint8_t>(instrument - 1)}};
}

// Effects by format: the command groups a song of that format uses.
TrackRow EffectRow(ModuleFormat format, uint32_t step) {
  switch (format) {
    case ModuleFormat::kMod:
    case ModuleFormat::kMtm: {
      static const TrackCommand kAmiga[] = {{kCmdArpeggio, 0x37},     {kCmdPortaUp, 0x02},  {kCmdSetVolume, 0x20},
                                            {kCmdSampleOffset, 0x44}, {kCmdExtended, 0xC3}, {kCmdSetSpeed, 0x06}};
      // The lists are cyclic, so a caller may pass a step of any size.
      return {kAmiga[step % 6]};
    }
    case ModuleFormat::kXm: {
      static const TrackRow kXm[] = {{{kCmdSetVolume, 0x30}},     {{kCmdVolColumnSlide, 0x02}}, {{kCmdVibrato, 0x44}},
                                     {{kCmdGlobalVolume, 0x30}}, {{kCmdSetPanning, 0x80}},     {{kCmdXmRetrigger, 0x14}}};
      return kXm[step % 6];
    }
    case ModuleFormat::kS3m: {
      static const TrackRow kS3m[] = {{{kCmdItD, 0x04}},       {{kCmdItE, 0x08}}, {{kCmdTonePorta, 0x20}},
                                      {{kCmdSetVolume, 0x20}}, {{kCmdItI, 0x31}}, {{kCmdItW, 0x22}}};
      return kS3m[step % 6];
    }
    case ModuleFormat::kIt: {
      static const TrackRow kIt[] = {{{kCmdItD, 0x04}},      {{kCmdItF, 0x10}}, {{kCmdTonePorta, 0x20}},
                                     {{kCmdItVolume, 0x10}}, {{kCmdItS, 0xF0}}, {{kCmdItZ, 0x10}}};
      return kIt[step % 6];
    }
  }
  return {};
}

// Channels take one of four parts by their number modulo 4: melody, bass, drum, and pad with
// effects. Rows without an event stay empty.
std::vector<TrackRow> ChannelRows(ModuleFormat format, uint32_t pattern, uint32_t channel, uint32_t rows) {
  static const uint8_t kMelody[] = {49, 53, 56, 61, 56, 53, 51, 54};
  static const uint8_t kBass[] = {37, 37, 44, 42};
  std::vector<TrackRow> out(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    switch (channel % 4) {
      case 0:
        // A new note every four rows. The pattern number shifts the starting point in the melody,
        // and pattern 1 plays an octave higher: its row 0 takes entry 1, 53 + 12 = 65.
        if (r % 4 == 0) out[r] = Note(static_cast<uint8_t>(kMelody[(r / 4 + pattern) % 8] + 12 * (pattern == 1)), 1);
        break;
      case 1:
        if (r % 8 == 0) out[r] = Note(kBass[(r / 8) % 4], 2);
        break;
      case 2:
        if (r % 16 == 4 || r % 16 == 12) out[r] = Note(60, 3);
        break;
      case 3:
        if (r % 8 == 2) {
          out[r] = Note(static_cast<uint8_t>(56 + (r / 8) % 5), 4);
          // Pattern 0 has 64 rows in every shape, which gives steps 0 to 7 and so reaches all six
          // effects of the format. The effect joins the note and instrument in the same row.
          const TrackRow effect = EffectRow(format, r / 8 + pattern);
          out[r].insert(out[r].end(), effect.begin(), effect.end());
        }
        break;
    }
  }
  return out;
}

// Fills the grid of track numbers, pattern by pattern, and encodes a track for each slot that
// needs a new one. Track 0 is reserved for silence, so real tracks are numbered from 1.
void AddPatterns(Song &song, ModuleFormat format, const FormatShape &shape) {
  SetTrack(song, 0, EncodeTrack({}));  // the empty track, which MTM never stores
  uint16_t next_track = 1;
  for (uint32_t p = 0; p < 3; ++p) {
    song.pattern_rows[p] = shape.rows[p];
    for (uint32_t c = 0; c < shape.channels; ++c) {
      uint16_t &slot = song.pattern_tracks[p * shape.channels + c];
      // With 8 channels this leaves channel 7 playing; with 6, channels 4 and 5 are both silent.
      if (c >= 4 && c % 4 != 3) {
        slot = 0;  // the upper channels stay quiet but for the effects channel
      } else if (p == 2 && c == 0) {
        slot = song.pattern_tracks[c];  // a track shared by two patterns
      } else {
        SetTrack(song, next_track, EncodeTrack(ChannelRows(format, p, c, shape.rows[p])));
        slot = next_track++;
      }
    }
  }
  // Since track 0 counts too, the next free number is the total. With 4 channels that is 12, one
  // below the bound of 13, because one track is shared.
  song.header.num_tracks = next_track;  // the table was made for the upper bound
}
}  // namespace

Song *MakeDemoSong(ModuleFormat format) {
  const FormatShape shape = ShapeOf(format);
  SongHeader header{};
  header.num_channels = shape.channels;
  header.num_orders = 5;
  header.num_patterns = 3;
  // One track for each channel of each pattern, and the empty one: 25 for 8 channels.
  header.num_tracks = 3 * shape.channels + 1;
  header.num_instruments = shape.has_instruments ? 4 : 0;
  header.num_samples = 4;
  header.initial_speed = 6;
  header.initial_tempo = 125;
  header.flags = shape.flags;
  // IT counts global volume up to 128, the other formats up to 64.
  header.global_volume = format == ModuleFormat::kIt ? 128 : 64;
  header.pan_separation = 128;
  header.mix_volume = 20;
  for (uint32_t c = 0; c < kHeaderChannels; ++c) {
    header.channel_volume[c] = 64;
    // The outer two of each four channels go to one side and the inner two to the other, as on the
    // Amiga.
    header.channel_pan[c] = (c % 4 == 0 || c % 4 == 3) ? 0x30 : 0xD0;
  }
  if (format == ModuleFormat::kIt) header.sfx_macros[0] = 1;

  Song *song = MakeSong(header);
  static const uint8_t kOrders[] = {0, 1, 2, 1, 0};
  for (uint32_t o = 0; o < 5; ++o) song->order_list[o] = kOrders[o];
  song->name = CopyText("unkwz demo tune");
  if (shape.has_message) song->message = CopyText("Made by unkwz's own packer.\rSamples are synthesised.\r");
  AddSamples(*song, format, shape);
  if (shape.has_instruments) AddInstruments(*song);
  AddPatterns(*song, format, shape);
  return song;
}

// Gives one codec for each sample, in the order of AddSamples. Only IT uses Vorbis, for its stereo
// pad; each list includes raw, delta and prediction.
PackOptions DemoPackOptions(ModuleFormat format) {
  PackOptions options;
  options.version = 5;
  switch (format) {
    case ModuleFormat::kIt:
      options.codecs = {SampleCodec::kDelta, SampleCodec::kPredict, SampleCodec::kRaw, SampleCodec::kVorbis};
      break;
    case ModuleFormat::kXm:
      options.codecs = {SampleCodec::kPredict, SampleCodec::kDelta, SampleCodec::kDelta, SampleCodec::kRaw};
      break;
    default:
      options.codecs = {SampleCodec::kRaw, SampleCodec::kDelta, SampleCodec::kRaw, SampleCodec::kPredict};
      break;
  }
  return options;
}

}  // namespace unkwz
