// SPDX-License-Identifier: Zlib
#include "pack/readers/ac1d_unpack.h"

#include "core/input_view.h"
#include "pack/readers/song_draft.h"

namespace unkwz {
namespace {
constexpr uint32_t kOrderTable = 0x300;

// Protracker's periods of its 36 notes (C-1 to B-3), the packer's note
// numbers 1 to 36.
constexpr uint16_t kPeriods[37] = {0,   856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

void PutU16BE(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// One packed pattern, channel after channel: a byte with bit 7 set skips
// that many rows less one; else note and instrument bits, then an effect
// nibble and, unless the effect is 7 (the packer's "none"), its parameter.
void UnpackPattern(InputView &in, uint8_t cells[1024]) {
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t j = 0; j < 64; ++j) {
      uint8_t *cell = cells + j * 16 + k * 4;
      const uint8_t c1 = ReadU8(in);
      if (c1 & 0x80) {
        j += (c1 & 0x7F) - 1u;  // a run of 0 steps back a row (unsigned wrap), as the packer's unpacker does
        continue;
      }
      const uint8_t c2 = ReadU8(in);
      const uint8_t instrument = static_cast<uint8_t>(((c1 & 0xC0) >> 2) | (c2 >> 4));
      uint32_t note = c1 & 0x3F;
      const bool no_note = note == 0x3F;
      if (!no_note && note != 0) note -= 0x0B;
      if (note == 0) note = 1;
      cell[0] = instrument & 0xF0;
      if (!no_note && note < 37) {
        cell[0] |= static_cast<uint8_t>(kPeriods[note] >> 8);
        cell[1] = static_cast<uint8_t>(kPeriods[note]);
      }
      if ((c2 & 0x0F) == 0x07) {
        cell[2] = static_cast<uint8_t>(instrument << 4);
        continue;
      }
      cell[2] = static_cast<uint8_t>((instrument << 4) | (c2 & 0x0F));
      cell[3] = ReadU8(in);
    }
  }
}
}  // namespace

bool IsAc1dPacked(const uint8_t *data, uint32_t size) {
  if (size < kOrderTable + 128 || data[2] != 0xAC || data[3] != 0x1D || data[0] > 0x7F) return false;
  for (uint32_t i = 0; i < 31; ++i)
    if (data[10 + 8 * i] > 0x0F) return false;
  for (uint32_t i = 0; i < 128; ++i)
    if (data[kOrderTable + i] > 0x7F) return false;
  return true;
}

std::vector<uint8_t> UnpackAc1d(const uint8_t *data, uint32_t size, std::string *error) {
  InputView in = MakeInputView(data, size);
  const uint8_t positions = ReadU8(in);
  const uint8_t restart = ReadU8(in);
  SkipBytes(in, 2);
  const uint32_t sample_data = ReadU32BE(in);
  std::vector<uint8_t> out(20, 0);  // the song name: the packer keeps none
  uint64_t sample_bytes = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    out.insert(out.end(), 22, 0);
    const uint16_t words = ReadU16BE(in);
    sample_bytes += 2u * words;
    PutU16BE(out, words);
    out.push_back(ReadU8(in));  // finetune
    out.push_back(ReadU8(in));  // volume
    PutU16BE(out, ReadU16BE(in));
    PutU16BE(out, ReadU16BE(in));
  }
  // Pattern addresses up to the first 0; the packer stores one more than
  // there are patterns.
  uint32_t addresses[128] = {};
  uint32_t count = 0;
  while (count < 128 && (addresses[count] = ReadU32BE(in)) != 0) ++count;
  if (count == 0) {
    *error = "an AC1D-packed MOD without patterns (damaged at offset 256, the pattern addresses)";
    return {};
  }
  const uint32_t patterns = count - 1;
  out.push_back(positions);
  out.push_back(restart);
  SeekTo(in, kOrderTable);
  const ByteView orders = TakeBlock(in, 128);
  out.insert(out.end(), orders.data, orders.data + orders.size);
  out.insert(out.end(), {'M', '.', 'K', '.'});
  for (uint32_t p = 0; p < patterns; ++p) {
    if (addresses[p] >= size) {
      *error = Format("an AC1D-packed MOD damaged in its pattern addresses: pattern %u at %u, past the end", p,
                      addresses[p]);
      return {};
    }
    SeekTo(in, addresses[p]);
    SkipBytes(in, 12);  // the lengths of three of the channels' runs
    uint8_t cells[1024] = {};
    UnpackPattern(in, cells);
    out.insert(out.end(), cells, cells + sizeof cells);
  }
  // Sample data cut short stays so: the MOD reader says how much is missing.
  SeekTo(in, sample_data);
  const ByteView samples = TakeBlock(in, static_cast<uint32_t>(sample_bytes));
  out.insert(out.end(), samples.data, samples.data + samples.size);
  return out;
}

}  // namespace unkwz
