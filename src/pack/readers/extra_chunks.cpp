// SPDX-License-Identifier: Zlib
#include "pack/readers/extra_chunks.h"

#include <cstring>

namespace unkwz {
namespace {
// The block is 9 global, 16 parametered and 128 fixed entries of this size: 153 * 32 = 4896 bytes,
// which is kMacroBlockSize.
constexpr uint32_t kEntry = 32;
const char *const kGlobalEntries[9] = {"FF", "FC", "", "9c n v", "9c n 0", "", "", "", "Cc p"};

// Takes upper-case digits only, so a lower-case macro text fails here and ends up reported. *value
// is written on success alone; eight digits are the most it can hold.
bool HexDigits(const std::string &text, size_t from, size_t count, uint32_t *value) {
  if (text.size() < from + count) return false;
  uint32_t v = 0;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') v = v * 16 + uint32_t(c - '0');
    else if (c >= 'A' && c <= 'F') v = v * 16 + uint32_t(c - 'A' + 10);
    else return false;
  }
  *value = v;
  return true;
}

// "F0F0" + two upper-case digits + "z": the macro number is the digits + 1.
bool SfxNumber(const std::string &text, uint8_t *number) {
  uint32_t v = 0;
  // 0xFF is refused because 0xFF + 1 does not fit the byte. "F0F000z" gives 1 and "F0F0FEz" gives
  // 255, so no text yields 0.
  if (text.size() != 7 || text.compare(0, 4, "F0F0") != 0 || text[6] != 'z' || !HexDigits(text, 4, 2, &v) || v == 0xFF)
    return false;
  *number = static_cast<uint8_t>(v + 1);
  return true;
}

// "F0F0" + the value less 256 in four digits, or in eight for values below 256.
bool FixedValue(const std::string &text, uint16_t *value) {
  uint32_t v = 0;
  if (text.compare(0, 4, "F0F0") != 0) return false;
  // "F0F00000" gives 256 and "F0F0FEFF" gives 65535; four digits above FEFF would overflow 16
  // bits.
  if (text.size() == 8 && HexDigits(text, 4, 4, &v) && v <= 0xFEFF) return *value = static_cast<uint16_t>(v + 256), true;
  // The eight digits are the value less 256 wrapped round 32 bits: "F0F0FFFFFF01" gives 1 and
  // "F0F0FFFFFFFF" gives 255. The strict comparison leaves 0 out.
  if (text.size() == 12 && HexDigits(text, 4, 8, &v) && v > 0xFFFFFF00u) return *value = static_cast<uint16_t>(v - 0xFFFFFF00u), true;
  return false;
}
}  // namespace

void ReadMacroBlock(ByteView block, SongDraft &draft, ReadReport &report) {
  // A macro is its text up to the zero byte: what follows is never sent,
  // and the writer makes every entry again from the numbers it keeps.
  ReadReport padding;
  // An entry that does not lie wholly inside the block becomes a view of zero bytes, so a block
  // cut short is not read past its end.
  auto entry = [&](uint32_t k) {
    return FieldText(ByteView{block.data + k * kEntry, block.size >= (k + 1) * kEntry ? kEntry : 0}, padding, "");
  };
  uint32_t differing = 0;
  for (uint32_t k = 0; k < 9; ++k) differing += entry(k) != kGlobalEntries[k];
  if (differing != 0)
    report.dropped.push_back(Format("%u global MIDI macros differ from the standard ones and are written back as those", differing));
  for (uint32_t k = 0; k < 16; ++k) {
    const std::string text = entry(9 + k);
    if (text.empty()) continue;
    if (!SfxNumber(text, &draft.header.sfx_macros[k]))
      report.dropped.push_back(Format("parametered MIDI macro SF%X \"%s\"", k, text.c_str()));
  }
  // Z80 to ZFF are entries 25 to 152, the last of the block. A text that FixedValue refuses leaves
  // the header's number as it was.
  for (uint32_t k = 0; k < 128; ++k) {
    const std::string text = entry(25 + k);
    if (text.empty()) continue;
    if (!FixedValue(text, &draft.header.fixed_macros[k]))
      report.dropped.push_back(Format("fixed MIDI macro Z%02X \"%s\"", 0x80 + k, text.c_str()));
  }
}

void ReadPluginChunks(InputView &view, SongDraft &draft, ReadReport &report) {
  while (BytesLeft(view) >= 8) {
    // The tag is looked at before the cursor moves, so an unknown one is left for the caller,
    // which compares cursors to see whether anything was taken.
    const uint8_t *tag = view.data + view.cursor;
    const bool fx = tag[0] == 'F' && tag[1] == 'X' && tag[2] >= '0' && tag[2] <= '9' && tag[3] >= '0' && tag[3] <= '9';
    const bool chfx = std::memcmp(tag, "CHFX", 4) == 0;
    if (!fx && !chfx) return;
    SkipBytes(view, 4);
    const uint32_t length = ReadU32(view);
    const ByteView bytes = TakeBlock(view, length);
    if (bytes.size < length) report.dropped.push_back("a plugin chunk is cut short by the end of the file");
    if (chfx) {
      draft.channel_plugins.assign(bytes.data, bytes.data + bytes.size);
      draft.has_channel_plugins = true;
      continue;
    }
    // "FX07" is slot 7. The chunk's bytes are already behind the cursor, so a slot from 20 to 99
    // is passed over and the loop goes on with the next tag.
    const uint32_t slot = uint32_t(tag[2] - '0') * 10 + uint32_t(tag[3] - '0');
    if (slot >= 20) {
      report.dropped.push_back(Format("plugin slot %u (only slots 0 to 19 are written back)", slot));
      continue;
    }
    draft.plugin_slots[slot].assign(bytes.data, bytes.data + bytes.size);
    draft.plugin_slot_used[slot] = true;
  }
}

}  // namespace unkwz
