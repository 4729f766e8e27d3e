// SPDX-License-Identifier: Zlib
#include "fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"

namespace unkwz {
namespace {
constexpr double kPi = 3.14159265358979323846;

// A small deterministic generator, so every run benchmarks the same bytes.
struct Random {
  uint64_t state;
  uint32_t Next() {
    // Unsigned overflow wraps, so this is a linear congruential step modulo 2^64.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 31 bits, because the low bits of such a generator repeat after short periods.
    return static_cast<uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1; n must not be zero.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// The counts of patterns, tracks, orders, instruments and samples stay zero; callers fill them in
// before MakeSong.
SongHeader ItHeader(uint8_t channels, bool instrument_mode) {
  SongHeader h{};
  h.num_channels = channels;
  h.initial_speed = 6;
  h.initial_tempo = 125;
  h.flags = SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES | (instrument_mode ? SONG_FLAG_INSTRUMENT_MODE : 0);
  h.global_volume = 128;
  h.pan_separation = 128;
  h.mix_volume = 48;
  for (uint32_t c = 0; c < kHeaderChannels; ++c) {
    h.channel_volume[c] = 64;
    h.channel_pan[c] = c % 2 ? 0x30 : 0xD0;
  }
  return h;
}

// Both arguments count from 1 and are stored less one, so a 0 would wrap to 255. NoteRow(49, 1)
// stores 48 and 0.
TrackRow NoteRow(uint8_t note, uint8_t instrument) {
  return {{1, static_cast<uint8_t>(note - 1)}, {2, static_cast<uint8_t>(instrument - 1)}};
}

// IT effects of the kinds songs use most: volume, slides, vibrato, offsets.
constexpr TrackCommand kItEffects[] = {{15, 48}, {4, 0x02}, {5, 0x03}, {34, 0x04}, {36, 0x10},
                                       {6, 0x20}, {48, 0x10}, {43, 0xF0}, {47, 0x10}, {8, 0x44}};

// One channel of one pattern: a phrase chosen by the pattern's place in the
// song, transposed and varied a little, as real songs repeat themselves.
std::vector<TrackRow> PhraseRows(uint32_t pattern, uint32_t channel, uint32_t rows) {
  // Four patterns in a row share a channel's phrase, and there are 24 seeds in all. The added 1
  // keeps the seed from being zero.
  Random phrase{0x9E3779B97F4A7C15ull * (1 + (pattern / 4 + channel) % 24)};
  // A separate generator, so drawing variations never shifts the phrase that the patterns share.
  Random variation{0xD1B54A32D192ED03ull * (1 + pattern * 131 + channel)};
  const uint32_t step = 1u << (1 + channel % 3);  // notes every 2, 4 or 8 rows
  const uint8_t transpose = static_cast<uint8_t>((pattern % 3) * 2);
  const uint8_t instrument = static_cast<uint8_t>(1 + (channel * 7 + pattern / 16) % 60);
  std::vector<TrackRow> out(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    // Drawn on every row, even those left empty, so that a row's roll depends only on the phrase
    // and the row number. A 128-row pattern therefore opens with the same rolls as a 64-row one of
    // its phrase.
    const uint32_t roll = phrase.Next();
    if (r % step != 0 || roll % 5 == 0) {
      if (roll % 7 == 0) out[r] = {kItEffects[roll % 10]};  // an effect between notes
      continue;
    }
    // Notes run from 36 to 75: 36, plus up to 35 from the roll, plus a transposition of 0, 2 or 4.
    out[r] = NoteRow(static_cast<uint8_t>(36 + roll % 36 + transpose), instrument);
    if (roll % 3 == 0) out[r].push_back({15, static_cast<uint8_t>(roll % 65)});
    // Uses higher bits of the roll: with roll % 4 equal to 1 the roll is odd, so roll % 10 could
    // reach only half of the table.
    if (roll % 4 == 1) out[r].push_back(kItEffects[(roll >> 8) % 10]);
    if (variation.Below(8) == 0) out[r].push_back({15, static_cast<uint8_t>(variation.Below(65))});
  }
  return out;
}

void NameInstruments(Song &song) {
  char text[32];
  for (uint32_t i = 0; i < song.header.num_instruments; ++i) {
    InstrumentRecord &ins = song.instruments[i];
    std::snprintf(text, sizeof text, "instrument %u", i + 1);
    // The same buffer is reused for the file name below, which relies on CopyText returning
    // storage of its own.
    ins.name = CopyText(text);
    std::snprintf(text, sizeof text, "INS%05u.ITI", i + 1);
    ins.file_name = CopyText(text);
    for (uint32_t k = 0; k < kSampleMapEntries; ++k) {
      // The remainder needs at least one sample in the song. With 99 of each, instrument i plays
      // sample i on all its keys.
      ins.sample_map[k] = SampleMapEntry{static_cast<uint16_t>(k), static_cast<uint16_t>(i % song.header.num_samples)};
    }
    ins.volume_envelope.flags = ENV_FLAG_ENABLED | ENV_FLAG_SUSTAIN;
    ins.volume_envelope.node_count = 4;
    ins.volume_envelope.nodes[0] = {0, 64};
    // The moving node times lie in 4 to 12, 30 to 46 and 90 to 112, so they rise in order for
    // every i.
    ins.volume_envelope.nodes[1] = {static_cast<uint16_t>(4 + i % 9), 52};
    ins.volume_envelope.nodes[2] = {static_cast<uint16_t>(30 + i % 17), 40};
    ins.volume_envelope.nodes[3] = {static_cast<uint16_t>(90 + i % 23), 0};
    ins.fadeout = static_cast<uint16_t>(256 + 32 * (i % 16));
    ins.global_volume = 128;
    ins.panning = -1;
  }
}

void DescribeSample(SampleRecord &sample, uint32_t s, uint16_t flags) {
  char text[32];
  std::snprintf(text, sizeof text, "sample %u", s + 1);
  sample.name = CopyText(text);
  std::snprintf(text, sizeof text, "SMP%05u.WAV", s + 1);
  sample.file_name = CopyText(text);
  // Replaces the flags outright, so callers pass the full set and anything set earlier is lost.
  sample.flags = flags;
  sample.frequency = 22050 + 1000 * (s % 8);
  sample.volume = 64;
  sample.global_volume = 64;
  sample.panning = -1;
}

void SetSinglePatternOrders(Song &song) {
  // Needs at least one pattern; with exactly one, every order is 0.
  for (uint32_t o = 0; o < song.header.num_orders; ++o) song.order_list[o] = static_cast<uint8_t>(o % song.header.num_patterns);
}

// A short pattern of a few notes on every channel, for songs that are about
// their samples.
void AddSmallPattern(Song &song, uint32_t instruments) {
  const uint32_t channels = song.header.num_channels;
  song.pattern_rows[0] = 64;
  // Track 0 is the empty track, and channel c takes track 1 + c, so the song must have been made
  // with channels + 1 tracks.
  SetTrack(song, 0, EncodeTrack({}));
  for (uint32_t c = 0; c < channels; ++c) {
    std::vector<TrackRow> rows(64);
    // Each channel starts one row after the previous and then plays every eighth row. An
    // instrument count of 0 falls back to 1, which avoids a remainder by zero.
    for (uint32_t r = c; r < 64; r += 8) rows[r] = NoteRow(static_cast<uint8_t>(49 + r % 12), static_cast<uint8_t>(1 + (r / 8) % (instruments ? instruments : 1)));
    SetTrack(song, 1 + c, EncodeTrack(rows));
    song.pattern_tracks[c] = static_cast<uint16_t>(1 + c);
  }
}
}  // namespace

// A value depends on its index and the seed but not on frames, so a shorter signal is a prefix of
// a longer one with the same seed.
std::vector<int16_t> MusicSignal(uint32_t frames, uint32_t seed, bool eight_bit) {
  std::vector<int16_t> v(frames);
  Random noise{0x2545F4914F6CDD1Dull * (seed + 1)};
  const double base = 0.004 + 0.001 * (seed % 7);  // cycles per frame of the fundamental
  const uint32_t note_length = 6000 + 1500 * (seed % 5);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t note = i / note_length;
    // Time restarts with each note, and with it the phase and the decay.
    const double t = static_cast<double>(i % note_length);
    const double f = base * (1.0 + 0.25 * (note % 4));
    // Falls to about 8% (e^-2.5) by the end of the note.
    const double decay = std::exp(-t / (0.4 * note_length));
    double x = 0;
    x += 14000 * std::sin(2 * kPi * f * t);
    // Fades faster than the other partials, making the start of a note the brightest part.
    x += 6000 * std::exp(-t / 900.0) * std::sin(2 * kPi * 2.01 * f * t);
    x += 3000 * std::sin(2 * kPi * 3.98 * f * t + 0.3);
    x *= decay;
    // Cast to signed before subtracting, since an unsigned 0 - 128 would wrap. The result is -128
    // to 128.
    x += static_cast<int32_t>(noise.Below(257)) - 128;  // a little hiss
    int32_t value = static_cast<int32_t>(std::lround(x));
    // The partials and the hiss add up to at most 23128, so the clamp matters only if the
    // amplitudes are raised.
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    // Eight-bit values stay in 16 bits with a zero low byte: 1000 becomes 768, and -1 becomes
    // -256.
    v[i] = static_cast<int16_t>(eight_bit ? (value & 0xFF00) : value);
  }
  return v;
}

std::vector<int16_t> InterleavedMusic(uint32_t frames, int channels, uint32_t seed) {
  std::vector<int16_t> interleaved;
  const std::vector<int16_t> left = MusicSignal(frames, seed, false);
  const std::vector<int16_t> right = MusicSignal(frames, seed + 1, false);
  for (uint32_t i = 0; i < frames; ++i) {
    interleaved.push_back(left[i]);
    // Any channel count other than 2 gives the left signal alone.
    if (channels == 2) interleaved.push_back(right[i]);
  }
  return interleaved;
}

Song *MakeBigPatternSong(uint32_t patterns, uint32_t channels) {
  SongHeader h = ItHeader(static_cast<uint8_t>(channels), true);
  h.num_patterns = static_cast<uint16_t>(patterns);
  // One track per channel and pattern plus the empty track 0. The sum must fit 16 bits: 100
  // patterns of 32 channels need 3201.
  h.num_tracks = static_cast<uint16_t>(patterns * channels + 1);
  h.num_orders = static_cast<uint16_t>(patterns + patterns / 2);
  h.num_instruments = 99;
  h.num_samples = 99;
  Song *song = MakeSong(h);
  song->name = CopyText("big pattern benchmark song");
  song->message = CopyText("A song with many patterns and tracks, made for the benchmarks.\r");
  // Half as many orders again as patterns, so the first half plays twice: with 100 patterns,
  // orders 100 to 149 repeat 0 to 49.
  for (uint32_t o = 0; o < h.num_orders; ++o) song->order_list[o] = static_cast<uint8_t>(o % patterns);
  SetTrack(*song, 0, EncodeTrack({}));
  uint32_t track = 1;
  for (uint32_t p = 0; p < patterns; ++p) {
    const uint32_t rows = p % 3 == 2 ? 128 : 64;
    song->pattern_rows[p] = static_cast<uint16_t>(rows);
    for (uint32_t c = 0; c < channels; ++c) {
      SetTrack(*song, track, EncodeTrack(PhraseRows(p, c, rows)));
      song->pattern_tracks[p * channels + c] = static_cast<uint16_t>(track++);
    }
  }
  NameInstruments(*song);
  // The samples get names and settings but no sound data.
  for (uint32_t s = 0; s < h.num_samples; ++s) DescribeSample(song->samples[s], s, SMP_FLAG_16BIT);
  return song;
}

Song *MakeLongPatternSong(uint32_t rows) {
  SongHeader h = ItHeader(8, false);
  h.flags = SONG_FLAG_LINEAR_SLIDES;  // XM
  h.num_patterns = 1;
  h.num_tracks = 9;
  h.num_orders = 1;
  Song *song = MakeSong(h);
  SetSinglePatternOrders(*song);
  song->pattern_rows[0] = static_cast<uint16_t>(rows);
  SetTrack(*song, 0, EncodeTrack({}));
  for (uint32_t c = 0; c < 8; ++c) {
    std::vector<TrackRow> track(rows);
    // Channels start on rows 0 to 3 and then use every fourth row. On channel 0, rows 0, 4 and 8
    // hold notes and row 12 an effect.
    for (uint32_t r = c % 4; r < rows; r += 4) {
      track[r] = (r / 4) % 4 == 3 ? TrackRow{{4, 0x02}} : NoteRow(static_cast<uint8_t>(40 + (r / 4) % 24), 1 + c % 4);
    }
    SetTrack(*song, 1 + c, EncodeTrack(track));
    song->pattern_tracks[c] = static_cast<uint16_t>(1 + c);
  }
  return song;
}

Song *MakeManySamplesSong(uint32_t count) {
  SongHeader h = ItHeader(4, false);
  h.num_patterns = 1;
  h.num_tracks = 5;
  h.num_orders = 1;
  h.num_samples = static_cast<uint16_t>(count);
  Song *song = MakeSong(h);
  SetSinglePatternOrders(*song);
  AddSmallPattern(*song, 0);
  const std::vector<int16_t> short_sound = MusicSignal(64, 3, true);
  for (uint32_t s = 0; s < count; ++s) {
    SampleRecord &sample = song->samples[s];
    SetSampleChannels(sample, short_sound);
    // Comes before DescribeSample, which sets the final flags; without SMP_FLAG_16BIT the sample
    // is 8-bit, matching the signal.
    DescribeSample(sample, s, SMP_FLAG_LOOP);
    sample.loop_start = 0;
    sample.loop_end = 64;
  }
  return song;
}

Song *MakeRawSampleSong(uint64_t sample_bytes, RawMix mix) {
  constexpr uint32_t kMaxSampleBytes = 8u << 20;
  struct Kind {
    uint16_t flags;
    uint32_t bytes_per_frame;
  };
  static const Kind kKinds[] = {{SMP_FLAG_16BIT, 2}, {SMP_FLAG_16BIT | SMP_FLAG_STEREO, 4}, {0, 1}};
  std::vector<uint32_t> sizes;
  // Cuts the total into samples of at most 8 MiB: 20 MiB gives 8, 8 and 4. A total of zero gives a
  // song with no samples.
  for (uint64_t left = sample_bytes; left > 0;) {
    const uint32_t take = static_cast<uint32_t>(left < kMaxSampleBytes ? left : kMaxSampleBytes);
    sizes.push_back(take);
    left -= take;
  }
  SongHeader h = ItHeader(4, false);
  h.num_patterns = 1;
  h.num_tracks = 5;
  h.num_orders = 1;
  h.num_samples = static_cast<uint16_t>(sizes.size());
  Song *song = MakeSong(h);
  SetSinglePatternOrders(*song);
  AddSmallPattern(*song, 0);
  // One long signal, sliced: the values do not matter to a raw copy, but
  // they should look like sound.
  const uint32_t longest = kMaxSampleBytes / 2;
  const std::vector<int16_t> sound = MusicSignal(longest, 1, false);
  // One byte a frame means twice the frames of the 16-bit signal for the same size, hence a longer
  // signal of its own.
  const std::vector<int16_t> sound8 = MusicSignal(kMaxSampleBytes, 2, true);
  for (uint32_t s = 0; s < sizes.size(); ++s) {
    // Relies on the order of kKinds: entry 0 is 16-bit mono and entry 2 is 8-bit mono.
    const Kind kind = mix == RawMix::kMixed ? kKinds[s % 3] : kKinds[mix == RawMix::k16BitMono ? 0 : 2];
    // Bytes that do not fill a frame are dropped: 10 bytes of 16-bit stereo make 2 frames.
    const uint32_t frames = sizes[s] / kind.bytes_per_frame;
    const std::vector<int16_t> &source = kind.flags & SMP_FLAG_16BIT ? sound : sound8;
    std::vector<int16_t> ch0(source.begin(), source.begin() + frames);
    std::vector<int16_t> ch1;
    // The right channel is the signal read backwards from its end, so the two sides differ without
    // generating another one.
    if (kind.flags & SMP_FLAG_STEREO) ch1.assign(source.rbegin(), source.rbegin() + frames);
    SampleRecord &sample = song->samples[s];
    SetSampleChannels(sample, ch0, ch1);
    DescribeSample(sample, s, kind.flags);
  }
  return song;
}

Song *MakeSampledDemoSong(ModuleFormat format, uint32_t seed) {
  Song *song = MakeDemoSong(format);
  for (uint32_t s = 0; s < song->header.num_samples; ++s) {
    SampleRecord &sample = song->samples[s];
    const bool eight_bit = (sample.flags & SMP_FLAG_16BIT) == 0;
    const uint32_t frames = 32768 * (1 + s);  // within MOD's 128 KiB
    // Seeds advance by two per sample, leaving the odd step for the right channel, so no two
    // channels of the song share a seed.
    const std::vector<int16_t> left = MusicSignal(frames, seed + 2 * s, eight_bit);
    if (sample.channel_buffers[1] != nullptr) {
      SetSampleChannels(sample, left, MusicSignal(frames, seed + 2 * s + 1, eight_bit));
    } else {
      SetSampleChannels(sample, left);
    }
    // The data now has a new length, so the loop is moved to its second half.
    if (sample.flags & SMP_FLAG_LOOP) {
      sample.loop_start = frames / 2;
      sample.loop_end = frames;
    }
  }
  return song;
}

std::vector<std::vector<uint8_t>> MakeBatchFiles(uint32_t count) {
  static const ModuleFormat kFormats[] = {ModuleFormat::kIt, ModuleFormat::kXm, ModuleFormat::kS3m, ModuleFormat::kMod,
                                          ModuleFormat::kMtm};
  std::vector<std::vector<uint8_t>> distinct;
  for (uint32_t k = 0; k < 2; ++k) {
    for (ModuleFormat format : kFormats) {
      Song *song = MakeSampledDemoSong(format, 40 + 10 * k);
      distinct.push_back(PackSong(*song, DemoPackOptions(format)));
      FreeSong(song);
    }
  }
  std::vector<std::vector<uint8_t>> files;
  // Repeats the ten distinct files in turn; 200 files hold each of them 20 times.
  for (uint32_t i = 0; i < count; ++i) files.push_back(distinct[i % distinct.size()]);
  return files;
}

std::vector<uint8_t> PackRaw(Song &song) { return PackSong(song, PackOptions{}); }

void WriteFileOrDie(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  // fclose is checked as well, because buffered bytes may fail to reach the disk only when it
  // flushes them.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::vector<uint8_t> ReadFileOrDie(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<uint8_t> bytes;
  // Reading in 64 KiB pieces until none are left needs no file size up front; an empty file gives
  // an empty vector.
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

std::vector<uint8_t> ReadBenchData(const std::string &name) {
  return ReadFileOrDie(std::string(UNKWZ_BENCH_DATA_DIR) + "/" + name);
}

}  // namespace unkwz
