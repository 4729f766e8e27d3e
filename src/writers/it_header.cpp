// SPDX-License-Identifier: Zlib
// IT writer, first step: the IMPM header, the order list, the parapointer
// tables, the edit history, the MIDI configuration, the plugin chunks and the
// message; then the instrument, sample and pattern steps in file order.
#include <algorithm>
#include <cmath>

#include "container/song.h"
#include "container/track.h"
#include "writers/common.h"
#include "writers/it.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
constexpr uint32_t kImpmSize = 192;
constexpr uint32_t kImpmMessageOffset = 0x38;  // patched once the message is written
constexpr uint16_t kItVersion = 0x0214;
// OrdNum counts the orders plus the closing 255 in 16 bits.
constexpr uint32_t kMaxOrders = 0xFFFE;
// The message length field counts the text and its terminator in 16 bits.
constexpr uint32_t kMaxMessageChars = 0xFFFE;

constexpr uint8_t kPanSurround = 100;
constexpr uint8_t kPanChannelDisabled = 128;
constexpr uint8_t kSongPanSurround = 127;  // how IT songs keep a surround channel


constexpr uint16_t kSpecialMessage = 0x0001;
constexpr uint16_t kSpecialEditHistory = 0x0002;
constexpr uint16_t kSpecialMidiConfig = 0x0008;


// The MIDI configuration is written only when a parametered macro is defined
// and some track (used by a pattern or not) sends a macro.
bool MacroTestHolds(const DecodeContext &ctx) {
  if (!HasSfxMacros(ctx)) return false;
  const Song &song = *ctx.song;
  if (song.track_data == nullptr) return false;
  for (uint32_t t = 0; t < song.header.num_tracks; ++t) {
    if (TrackSendsMacro(song.track_data[t])) return true;
  }
  return false;
}

uint16_t HeaderFlags(uint32_t song_flags) {
  uint16_t flags = 0x0001;  // stereo
  if (song_flags & SONG_FLAG_INSTRUMENT_MODE) flags |= 0x0004;
  if (song_flags & SONG_FLAG_LINEAR_SLIDES) flags |= 0x0008;
  if (!(song_flags & SONG_FLAG_NO_OLD_EFFECTS)) flags |= 0x0010;
  if (!(song_flags & SONG_FLAG_NO_COMPAT_GXX)) flags |= 0x0020;
  if (song_flags & SONG_FLAG_IT_BIT12) flags |= 0x1000;
  return flags;
}

// The song keeps the mix volume as a signed code: negative codes stand for
// 0..51 directly, the others lie on an exponential curve. Codes of 35 and up
// wrap to 8 bits rather than clamp, so each code keeps the one byte it maps to.
uint8_t MixVolume(int8_t s) {
  if (s < 0) return static_cast<uint8_t>(s + 52);
  const double volume = std::exp(0.155 * s) + 51.0;
  return static_cast<uint8_t>(static_cast<uint64_t>(volume));
}

uint8_t ChannelPanByte(uint8_t pan) {
  if (pan == kSongPanSurround) return kPanSurround;
  return static_cast<uint8_t>(pan * 64 / 255);
}

void WriteItHeader(DecodeContext &ctx, uint32_t orders, uint32_t message_chars, bool macros) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  const bool instrument_mode = (h.flags & SONG_FLAG_INSTRUMENT_MODE) != 0;
  uint16_t special = kSpecialEditHistory;
  if (message_chars != 0) special |= kSpecialMessage;
  if (macros) special |= kSpecialMidiConfig;

  FixedRecord<kImpmSize> impm;
  impm.Bytes(0x00, 4, "IMPM");
  impm.Text(0x04, 26, song.name);                          // song name; 0x1E row highlight 0
  impm.U16(0x20, orders + 1);                              // OrdNum, with the closing 255
  impm.U16(0x22, instrument_mode ? h.num_instruments : 0);  // InsNum
  impm.U16(0x24, h.num_samples);                           // SmpNum
  impm.U16(0x26, h.num_patterns);                          // PatNum
  impm.U16(0x28, kItVersion);                              // created with
  impm.U16(0x2A, kItVersion);                              // compatible with
  impm.U16(0x2C, HeaderFlags(h.flags));
  impm.U16(0x2E, special);
  impm.U8(0x30, h.global_volume);
  impm.U8(0x31, MixVolume(h.mix_volume));
  impm.U8(0x32, h.initial_speed);
  impm.U8(0x33, h.initial_tempo);
  impm.U8(0x34, h.pan_separation);                         // 0x35 pitch wheel depth 0
  impm.U16(0x36, message_chars != 0 ? message_chars + 1 : 0);
  impm.U32(kImpmMessageOffset, 0);                         // 0x3C reserved 0
  for (uint32_t c = 0; c < kItChannels; ++c) {
    const bool used = c < h.num_channels;
    impm.U8(0x40 + c, used ? ChannelPanByte(h.channel_pan[c]) : kPanChannelDisabled);
    impm.U8(0x80 + c, used ? h.channel_volume[c] : 0);
  }
  impm.AppendTo(ctx.output);
}

void WriteItOrders(DecodeContext &ctx, uint32_t orders) {
  const Song &song = *ctx.song;
  if (song.order_list != nullptr) {
    OutputAppend(ctx.output, song.order_list, orders);
  } else {
    OutputAppendZeros(ctx.output, orders);
  }
  OutputPutU8(ctx.output, 255);
}

ItLayout ReserveItParapointers(DecodeContext &ctx) {
  const SongHeader &h = ctx.song->header;
  OutputBuffer &out = ctx.output;
  ItLayout layout{};
  layout.instrument_mode = (h.flags & SONG_FLAG_INSTRUMENT_MODE) != 0;
  layout.channels = std::min<uint32_t>(h.num_channels, kItChannels);
  layout.instrument_pointers = ReserveTable(out, 4, layout.instrument_mode ? h.num_instruments : 0);
  layout.sample_pointers = ReserveTable(out, 4, h.num_samples);
  layout.pattern_pointers = ReserveTable(out, 4, h.num_patterns);
  return layout;
}

void WriteItMessage(DecodeContext &ctx, uint32_t message_chars) {
  OutputBuffer &out = ctx.output;
  PatchRecordU32(out, 0, kImpmMessageOffset, out.length);  // the header is at 0
  OutputAppend(out, ctx.song->message, message_chars);
  OutputPutU8(out, 0);
}
}  // namespace

void WriteItModule(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  const bool macros = MacroTestHolds(ctx);
  const uint32_t orders = std::min<uint32_t>(song.header.num_orders, kMaxOrders);
  const uint32_t message_chars = std::min<uint32_t>(TextLength(song.message), kMaxMessageChars);

  WriteItHeader(ctx, orders, message_chars, macros);
  WriteItOrders(ctx, orders);
  ItLayout layout = ReserveItParapointers(ctx);
  OutputPutU16(ctx.output, 0);  // edit history: no entries
  if (macros) WriteMidiMacroBlock(ctx);
  WritePluginChunks(ctx);
  if (message_chars != 0) WriteItMessage(ctx, message_chars);

  if (layout.instrument_mode) WriteItInstrumentHeaders(ctx, layout);
  WriteItSampleHeaders(ctx, layout);
  WriteItPatterns(ctx, layout);
  WriteItSampleData(ctx, layout);
}

}  // namespace unkwz
