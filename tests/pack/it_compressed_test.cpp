// SPDX-License-Identifier: Zlib
// IT 2.14 and 2.15 compressed samples, 8- and 16-bit: a small encoder of
// the format written here from its description (width changes included),
// an IT file holding its blocks, and libxmp's own decompressor as the
// oracle for what the reader must find.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstring>
#include <random>
#include <vector>

#include "pack/readers/module_reader.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

struct BitWriter {
  Bytes bytes;
  uint32_t bit = 0;
  void Put(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++bit) {
      if (bit % 8 == 0) bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bit % 8));
    }
  }
};

// One block of values (each already the difference to code) with widths
// that follow the values' sizes.
Bytes EncodeBlock(const std::vector<int32_t> &codes, bool sixteen) {
  const uint32_t full = sixteen ? 17 : 9, limit = full - 1, switch_bits = sixteen ? 4 : 3;
  BitWriter w;
  uint32_t width = full;
  auto fits = [&](int32_t d, uint32_t wd) {
    if (wd == full) return true;
    if (wd < limit && (d < -(1 << (wd - 1)) || d >= (1 << (wd - 1)))) return false;
    const uint32_t code = static_cast<uint32_t>(d) & ((1u << wd) - 1);
    if (wd < 7) return code != 1u << (wd - 1);
    const uint32_t border = ((sixteen ? 0xFFFFu : 0xFFu) >> (full - wd)) - (full - 1) / 2;
    return !(code > border && code <= border + full - 1);
  };
  for (int32_t d : codes) {
    uint32_t need = 1;
    while (!fits(d, need)) ++need;
    if (need != width) {
      const uint32_t n = need < width ? need : need - 1;  // the decoder adds 1 from the current width on
      if (width < 7) {
        w.Put(1u << (width - 1), width);
        w.Put(n - 1, switch_bits);
      } else if (width < full) {
        const uint32_t border = ((sixteen ? 0xFFFFu : 0xFFu) >> (full - width)) - (full - 1) / 2;
        w.Put(border + n, width);
      } else {
        w.Put((1u << limit) | (need - 1), full);
      }
      width = need;
    }
    w.Put(static_cast<uint32_t>(d) & ((1u << (width < limit ? width : limit)) - 1), width);
  }
  Bytes block = {static_cast<uint8_t>(w.bytes.size()), static_cast<uint8_t>(w.bytes.size() >> 8)};
  block.insert(block.end(), w.bytes.begin(), w.bytes.end());
  return block;
}

Bytes Compress(const std::vector<int32_t> &values, bool sixteen, bool it215) {
  const size_t per_block = sixteen ? 0x4000 : 0x8000;
  const int32_t mask = sixteen ? 0xFFFF : 0xFF;
  Bytes out;
  for (size_t start = 0; start < values.size(); start += per_block) {
    std::vector<int32_t> codes;
    int32_t d1 = 0, d2 = 0;
    for (size_t k = start; k < std::min(values.size(), start + per_block); ++k) {
      // 2.14 codes first differences, 2.15 second differences.
      const int32_t first = (values[k] - d2) & mask;
      const int32_t code = it215 ? (first - d1) & mask : first;
      d1 = first;
      d2 = values[k] & mask;
      const int32_t half = (mask + 1) / 2;
      codes.push_back(code >= half ? code - (mask + 1) : code);
    }
    const Bytes block = EncodeBlock(codes, sixteen);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

void Put16(Bytes &b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void Put32(Bytes &b, size_t at, uint32_t v) { Put16(b, at, v), Put16(b, at + 2, v >> 16); }

// A sample-mode IT file with one pattern and one compressed sample.
Bytes ItFile(const Bytes &data, uint32_t length, bool sixteen, bool it215) {
  Bytes f(0xC0, 0);
  std::memcpy(f.data(), "IMPM", 4);
  Put16(f, 0x20, 2), Put16(f, 0x24, 1), Put16(f, 0x26, 1);
  Put16(f, 0x28, 0x0215), Put16(f, 0x2A, 0x0215), Put16(f, 0x2C, 0x0009);
  f[0x30] = 128, f[0x31] = 48, f[0x32] = 6, f[0x33] = 125, f[0x34] = 128;
  for (int c = 0; c < 64; ++c) f[0x40 + c] = 32, f[0x80 + c] = 64;
  f.push_back(0), f.push_back(255);  // orders
  const size_t pointers = f.size();
  f.resize(f.size() + 8, 0);
  const size_t sample = f.size();
  Put32(f, pointers, static_cast<uint32_t>(sample));
  f.resize(sample + 80, 0);
  std::memcpy(f.data() + sample, "IMPS", 4);
  f[sample + 0x11] = 64, f[sample + 0x13] = 64;
  f[sample + 0x12] = static_cast<uint8_t>(0x01 | 0x08 | (sixteen ? 0x02 : 0));
  f[sample + 0x2E] = static_cast<uint8_t>(0x01 | (it215 ? 0x04 : 0));
  Put32(f, sample + 0x30, length);
  Put32(f, sample + 0x3C, 8363);
  const size_t pattern = f.size();
  Put32(f, pointers + 4, static_cast<uint32_t>(pattern));
  // 64 rows, a note on the first.
  const Bytes cells = {0x81, 0x03, 60, 1, 0};
  Bytes p(8, 0);
  Put16(p, 0, static_cast<uint32_t>(cells.size() + 63)), Put16(p, 2, 64);
  p.insert(p.end(), cells.begin(), cells.end());
  p.resize(p.size() + 63, 0);
  f.insert(f.end(), p.begin(), p.end());
  Put32(f, sample + 0x48, static_cast<uint32_t>(f.size()));
  f.insert(f.end(), data.begin(), data.end());
  // libxmp's decompressor gives up on the last value when its bits end the
  // file, so the file goes on a little.
  f.resize(f.size() + 16, 0);
  return f;
}

struct Case {
  bool sixteen, it215;
};

class ItCompressed : public testing::TestWithParam<Case> {};

TEST_P(ItCompressed, ReaderAgreesWithLibxmp) {
  const Case c = GetParam();
  std::mt19937 random(5);
  const uint32_t length = c.sixteen ? 40000 : 70000;  // more than one block either way
  std::vector<int32_t> values(length);
  int32_t v = 0;
  for (uint32_t k = 0; k < length; ++k) {
    // Quiet stretches, slow waves and wild jumps: every width gets used.
    const uint32_t phase = (k / 3000) % 3;
    const int32_t range = phase == 0 ? 2 : phase == 1 ? 300 : 40000;
    v += static_cast<int32_t>(random() % (2 * range + 1)) - range;
    values[k] = c.sixteen ? static_cast<int16_t>(v) : static_cast<int8_t>(v);
  }
  const Bytes file = ItFile(Compress(values, c.sixteen, c.it215), length, c.sixteen, c.it215);

  xmp_context context = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  const xmp_sample &x = info.mod->xxs[0];
  ASSERT_EQ(x.len, static_cast<int>(length));

  ModuleReadResult read = ReadModule(file.data(), static_cast<uint32_t>(file.size()));
  ASSERT_NE(read.song, nullptr) << read.error;
  const SampleRecord &s = read.song->samples[0];
  ASSERT_EQ(s.length, length);
  for (uint32_t k = 0; k < length; ++k) {
    int16_t expected;
    if (c.sixteen) std::memcpy(&expected, x.data + 2 * k, 2);
    else expected = static_cast<int16_t>(static_cast<int8_t>(x.data[k]) * 256);
    ASSERT_EQ(ChannelValue(s, 0, k), expected) << "value " << k;
    // And the encoder above agrees with both.
    ASSERT_EQ(ChannelValue(s, 0, k), c.sixteen ? values[k] : values[k] * 256) << "value " << k;
  }
  FreeSong(read.song);
  xmp_release_module(context);
  xmp_free_context(context);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ItCompressed,
                         testing::Values(Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.sixteen ? "Bits16" : "Bits8") + (info.param.it215 ? "It215" : "It214");
                         });
}  // namespace

}  // namespace unkwz
