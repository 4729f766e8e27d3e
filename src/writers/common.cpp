// SPDX-License-Identifier: Zlib
#include "writers/common.h"

#include <cstdio>
#include <cstring>

#include "container/song.h"

namespace unkwz {
namespace {
constexpr uint32_t kMacroEntrySize = 32;
constexpr uint32_t kGlobalMacros = 9;
constexpr uint32_t kSfxMacros = 16;
constexpr uint32_t kFixedMacros = 128;
constexpr uint32_t kMacroBlockSize = (kGlobalMacros + kSfxMacros + kFixedMacros) * kMacroEntrySize;
static_assert(kMacroBlockSize == 4896);

// Start, stop, tick, note on, note off, volume, pan, bank, program: the
// default global configuration players fall back to.
constexpr const char *kGlobalMacroTexts[kGlobalMacros] = {
    "FF", "FC", nullptr, "9c n v", "9c n 0", nullptr, nullptr, nullptr, "Cc p",
};

constexpr uint32_t kWrittenPluginSlots = 20;  // both formats name slots FX00..FX19 only

void AppendTag(OutputBuffer &out, const char *tag) { OutputAppend(out, tag, 4); }
}  // namespace

const char *WrittenSampleName(const Song &song, uint32_t sample) {
  const char *name = song.samples[sample].name;
  if (name == nullptr && sample < song.header.num_instruments) name = song.instruments[sample].name;
  return name;
}

uint32_t TextLength(const char *text) {
  return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

bool HasSfxMacros(const DecodeContext &ctx) {
  for (uint8_t macro : ctx.song->header.sfx_macros) {
    if (macro != 0) return true;
  }
  return false;
}

void WriteMidiMacroBlock(DecodeContext &ctx) {
  const SongHeader &header = ctx.song->header;
  FixedRecord<kMacroBlockSize> block;
  uint32_t entry = 0;
  char text[kMacroEntrySize];

  for (const char *global : kGlobalMacroTexts) {
    block.Text(entry * kMacroEntrySize, kMacroEntrySize, global);
    ++entry;
  }
  for (uint8_t macro : header.sfx_macros) {
    if (macro != 0) {
      // The stored number is one above the parameter byte the macro sends.
      std::snprintf(text, sizeof text, "F0F0%02Xz", static_cast<unsigned>(macro - 1));
      block.Text(entry * kMacroEntrySize, kMacroEntrySize, text);
    }
    ++entry;
  }
  for (uint16_t value : header.fixed_macros) {
    if (value != 0) {
      // Values below 256 wrap to eight digits; that is how such songs were stored.
      const uint32_t sent = static_cast<uint32_t>(value) - 256u;
      std::snprintf(text, sizeof text, "F0F0%04X", static_cast<unsigned>(sent));
      block.Text(entry * kMacroEntrySize, kMacroEntrySize, text);
    }
    ++entry;
  }
  block.AppendTo(ctx.output);
}

void WritePluginChunks(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  if ((song.header.flags & SONG_FLAG_PLUGINS) == 0) return;
  OutputBuffer &out = ctx.output;
  char tag[8];
  for (uint32_t slot = 0; slot < kWrittenPluginSlots; ++slot) {
    const PluginChunk &chunk = song.plugin_chunks[slot];
    // A slot without data is empty (or its copy could not be made); a slot
    // with data of length 0 was stored and still gets its chunk.
    if (chunk.data == nullptr) continue;
    std::snprintf(tag, sizeof tag, "FX%02u", static_cast<unsigned>(slot));
    AppendTag(out, tag);
    OutputPutU32(out, chunk.length);
    OutputAppend(out, chunk.data, chunk.length);
  }
  if (song.channel_plugins != nullptr) {
    const uint32_t size = 4u * song.header.num_channels;
    AppendTag(out, "CHFX");
    OutputPutU32(out, size);
    OutputAppend(out, song.channel_plugins, size);
  }
}

}  // namespace unkwz
