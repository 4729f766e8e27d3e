// SPDX-License-Identifier: Zlib
// The 31-sample Amiga-style module: a 1084-byte header, 64-row patterns of
// 4-byte cells, then plain signed 8-bit sample data. Nothing is patched: the
// file is written front to back.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "container/song.h"
#include "container/track.h"
#include "writers/common.h"
#include "writers/emit.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
constexpr uint32_t kModHeaderSize = 1084;
constexpr uint32_t kModSampleSlots = 31;
constexpr uint32_t kModSampleSlotSize = 30;
constexpr uint32_t kModOrderSlots = 128;
constexpr uint32_t kModRows = 64;
constexpr uint32_t kModCellSize = 4;
// The signature names the channel count in at most two digits.
constexpr uint32_t kModMaxChannels = 99;
// The length and loop fields count 16-bit words.
constexpr uint32_t kModMaxWords = 0xFFFF;


// Order entries that are not pattern numbers, as trackers of other formats
// put them in the list: "skip this entry" and "the song ends here".
constexpr uint8_t kOrderSkip = 254;
constexpr uint8_t kOrderEnd = 255;
// A MOD player counts the stored patterns from the highest entry of the
// order table, stopping at the first entry above 127: no pattern number
// above that can be named.
constexpr uint32_t kModMaxPatterns = 128;

// The order table as a MOD player reads it, and the patterns the file then
// holds. The player plays `length` entries, and takes the number of stored
// patterns from the highest of all 128 entries, so every pattern written must
// be at most that highest number, and every number named must be written.
// The song's list loses its "skip" entries, ends at an "end" entry, and
// keeps only numbers a MOD can name. Patterns the song does not hold but
// an order names are written empty, as a player of the song's own format
// plays them. Patterns the song holds past the highest number its orders
// name are kept by naming the last of them in the first entry past the song
// length, which is counted but not played; when all 128 entries are played
// there is no such entry, and those patterns, which no order plays, are left
// out. Position jumps (effect B) and the restart name entries of the song's
// list; they move back by the entries left out before them, so that each
// lands where it did (a jump to a "skip" entry on the entry after it).
struct ModOrders {
  uint8_t entries[kModOrderSlots];
  uint32_t length;           // entries played: the song length byte
  uint32_t restart;          // the restart entry, counted in the written list
  uint32_t patterns;         // patterns written
  uint8_t position_of[256];  // the written entry for each entry of the song's list
  uint32_t orders_left_out;  // entries that name what a MOD cannot, or lie past the end
};

ModOrders PlanModOrders(const Song &song) {
  const SongHeader &h = song.header;
  ModOrders plan{};
  uint32_t named = 0;    // patterns the played entries name: the highest + 1
  uint32_t dropped = 0;  // entries left out so far
  uint32_t i = 0;
  for (; i < h.num_orders && plan.length < kModOrderSlots; ++i) {
    if (i < 256) plan.position_of[i] = static_cast<uint8_t>(i - dropped);
    const uint8_t order = song.order_list[i];
    if (order == kOrderEnd) break;
    if (order == kOrderSkip || order >= kModMaxPatterns) {
      if (order != kOrderSkip) ++plan.orders_left_out;
      ++dropped;
      continue;
    }
    plan.entries[plan.length++] = order;
    named = std::max<uint32_t>(named, order + 1u);
  }
  // The entries after an "end" entry, or past the 128 of the table.
  const uint32_t rest = i < h.num_orders && song.order_list[i] == kOrderEnd ? i + 1 : i;
  plan.orders_left_out += h.num_orders > rest ? h.num_orders - rest : 0;
  // Entries past the scanned list (real files jump and restart there too)
  // keep their distance from its end.
  for (; i < 256; ++i) plan.position_of[i] = static_cast<uint8_t>(i - dropped);
  plan.restart = h.restart_position < 256       ? plan.position_of[h.restart_position]
                 : h.restart_position > dropped ? h.restart_position - dropped
                                                : 0;
  // A player reads at least one pattern, whatever the table says.
  const uint32_t held = std::min<uint32_t>(h.num_patterns, kModMaxPatterns);
  plan.patterns = std::max<uint32_t>({named, held, 1});
  if (plan.patterns > named) {
    if (plan.length < kModOrderSlots) {
      plan.entries[plan.length] = static_cast<uint8_t>(plan.patterns - 1);
    } else {
      plan.patterns = named;
    }
  }
  return plan;
}

uint32_t ModChannels(const SongHeader &header) { return std::min<uint32_t>(header.num_channels, kModMaxChannels); }
uint32_t ModSamples(const SongHeader &header) { return std::min<uint32_t>(header.num_samples, kModSampleSlots); }

void FillModSignature(FixedRecord<kModHeaderSize> &header, const SongHeader &song, uint32_t channels) {
  const char *fixed = nullptr;
  if (song.num_samples == 15) {
    fixed = "N.T.";
  } else if (channels == 4) {
    fixed = "M.K.";
  } else if (channels == 8) {
    fixed = "CD81";
  } else if (channels == 6) {
    fixed = "CD61";
  }
  char text[8] = {};
  if (fixed == nullptr) {
    std::snprintf(text, sizeof text, channels <= 9 ? "%uCHN" : "%uCH", static_cast<unsigned>(channels));
    fixed = text;
  }
  header.Bytes(1080, 4, fixed);
}

// How much of a sample the file holds: the header counts words in 16 bits,
// so an odd last frame and anything past 65535 words is left out, and the
// data written is exactly what the header describes.
uint32_t ModSampleWords(const SampleRecord &sample) {
  if (sample.channel_buffers[0] == nullptr) return 0;  // no data at all
  return std::min<uint32_t>(sample.length / 2, kModMaxWords);
}

struct ModLoop {
  uint32_t start_words;
  uint32_t length_words;
};

ModLoop ModLoopOf(const SampleRecord &sample, uint32_t words) {
  // A loop end clamped below its start has no loop left; one word from the
  // start is how the format says "no loop".
  if (sample.loop_end < sample.loop_start) return ModLoop{0, 1};
  // An empty slot has no data to keep a loop inside, and trackers store
  // loop fields there all the same (1 word, 256 words, ...). Songs that came
  // from this format hold them unchanged, and players tell trackers apart by
  // them, so they go back as they came.
  if (sample.length == 0) {
    return ModLoop{(sample.loop_start / 2) & kModMaxWords, ((sample.loop_end - sample.loop_start) / 2) & kModMaxWords};
  }
  // A sample with data: the loop stays inside what is written, which is
  // shorter than the sample when the word field cannot count all of it.
  const uint32_t start = std::min<uint32_t>(sample.loop_start / 2, words);
  const uint32_t length = std::min<uint32_t>((sample.loop_end - sample.loop_start) / 2, words - start);
  return ModLoop{start, length};
}

void FillModSampleSlot(FixedRecord<kModHeaderSize> &header, const Song &song, uint32_t i) {
  const SampleRecord &sample = song.samples[i];
  const size_t slot = 20 + kModSampleSlotSize * i;
  const uint32_t words = ModSampleWords(sample);
  const ModLoop loop = ModLoopOf(sample, words);
  // Songs from this format keep finetune x 16 + 128 in the frequency's low byte.
  const int32_t finetune = static_cast<int32_t>(sample.frequency ^ 0x80u) / 16;
  header.Text(slot + 0, 22, WrittenSampleName(song, i));             // name
  header.U16BigEndian(slot + 22, words);                      // length in words
  header.U8(slot + 24, static_cast<uint32_t>(finetune));      // finetune, low 4 bits meaningful
  header.U8(slot + 25, sample.volume);                        // volume 0..64
  header.U16BigEndian(slot + 26, loop.start_words);           // loop start in words
  header.U16BigEndian(slot + 28, loop.length_words);          // loop length in words
}

void WriteModHeader(DecodeContext &ctx, const ModOrders &orders) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  FixedRecord<kModHeaderSize> header;
  header.Text(0, 20, song.name);  // song name
  for (uint32_t i = 0; i < ModSamples(h); ++i) FillModSampleSlot(header, song, i);
  header.U8(950, orders.length);  // song length: the entries played
  // A restart of 0 is stored as 0x7F, the value trackers leave there; the
  // byte keeps the low 8 bits of any other (256 gives the byte 0).
  header.U8(951, orders.restart != 0 ? orders.restart : 0x7Fu);
  header.Bytes(952, kModOrderSlots, orders.entries);  // order table
  FillModSignature(header, h, ModChannels(h));
  header.AppendTo(ctx.output);
}

// Periods of the 256 note values: 6848 x 2^((1 - note) / 12), rounded, no
// table of the format's own. The special notes 254 and 255 have no period.
void FillModPeriods(uint16_t periods[256]) {
  periods[0] = 0;
  for (uint32_t note = 1; note < 256; ++note) {
    const double period = 6848.0 * std::pow(2.0, (1.0 - note) / 12.0) + 0.5;
    periods[note] = static_cast<uint16_t>(static_cast<uint32_t>(period) & 0x0FFF);
  }
  periods[254] = 0;
  periods[255] = 0;
}

constexpr uint8_t kModPositionJump = 0x0B;

void PutModCell(uint8_t *out, const TrackCell &cell, const uint16_t periods[256], const ModOrders &orders) {
  const uint32_t period = periods[cell.note];
  // Effects above F have no place in the 4-bit field; written as they come
  // they would spill into the instrument's low nibble.
  const bool fits = cell.effect <= 0x0F;
  const uint8_t effect = fits ? cell.effect : 0;
  uint8_t param = fits ? cell.param : 0;
  if (effect == kModPositionJump) param = orders.position_of[param];
  out[0] = static_cast<uint8_t>((cell.instrument & 0xF0) | ((period >> 8) & 0x0F));
  out[1] = static_cast<uint8_t>(period & 0xFF);
  out[2] = static_cast<uint8_t>(((cell.instrument & 0x0F) << 4) | effect);
  out[3] = param;
}

// Patterns the song does not hold come out empty (PatternReaderInit gives
// no events for them).
void WriteModPatterns(DecodeContext &ctx, const ModOrders &orders) {
  const Song &song = *ctx.song;
  const uint32_t channels = ModChannels(song.header);
  const uint32_t pattern_bytes = kModRows * channels * kModCellSize;
  if (pattern_bytes == 0) return;
  uint16_t periods[256];
  FillModPeriods(periods);
  PatternReader reader;
  PatternReaderUseCache(reader, song);
  for (uint32_t p = 0; p < orders.patterns; ++p) {
    uint8_t *out = OutputSpace(ctx.output, pattern_bytes);
    if (out == nullptr) break;
    PatternReaderInit(reader, song, p);
    for (uint32_t row = 0; row < kModRows; ++row) {
      for (uint32_t c = 0; c < channels; ++c) {
        PutModCell(out, PatternReaderCell(reader, row, c), periods, orders);
        out += kModCellSize;
      }
    }
    OutputCommit(ctx.output, pattern_bytes);
  }
  if (!PatternReaderRelease(reader)) ctx.output.failed = true;  // as any failed allocation
}

void WriteModSampleData(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  for (uint32_t i = 0; i < ModSamples(song.header); ++i) {
    // The header describes one 8-bit channel of 2 x words bytes: write
    // exactly that, channel 0 only, the high byte of each value.
    SampleRecord narrowed = song.samples[i];
    narrowed.length = 2 * ModSampleWords(narrowed);
    narrowed.flags = static_cast<uint16_t>(narrowed.flags & ~SMP_FLAG_16BIT);
    narrowed.channel_buffers[1] = nullptr;
    EmitSampleData(ctx, narrowed, 0);
  }
}
}  // namespace

ModLeftOut ModOrdersLeftOut(const Song &song) {
  const ModOrders plan = PlanModOrders(song);
  const uint32_t held = song.header.num_patterns;
  return ModLeftOut{plan.orders_left_out, held > plan.patterns ? held - plan.patterns : 0};
}

void WriteModModule(DecodeContext &ctx) {
  const ModOrders orders = PlanModOrders(*ctx.song);
  WriteModHeader(ctx, orders);
  WriteModPatterns(ctx, orders);
  WriteModSampleData(ctx);
}

}  // namespace unkwz
