// SPDX-License-Identifier: Zlib
// The S3M reader on a file made by hand, not by our writer: sample data
// past 1 MiB, where the high byte of the sample's paragraph pointer counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "container/song.h"
#include "pack/readers/module_reader.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// One order, one 8-bit unsigned sample of `frames` frames whose data lies at
// paragraph `paragraph` (byte offset 16 x paragraph); every byte between the
// sample header and the data is 0x55, so data read from anywhere else shows.
Bytes S3mWithSampleDataAt(uint32_t paragraph, uint32_t frames) {
  Bytes s3m(0x70 + 80, 0);
  std::copy_n("SCRM", 4, s3m.begin() + 0x2C);
  s3m[0x1C] = 0x1A;
  s3m[0x1D] = 16;   // module type
  s3m[0x20] = 1;    // orders
  s3m[0x22] = 1;    // samples
  s3m[0x2A] = 2;    // unsigned sample data
  s3m[0x31] = 6;    // initial speed
  s3m[0x32] = 125;  // initial tempo
  s3m[0x40] = 0;    // channel 1: left 1
  for (int c = 1; c < 32; ++c) s3m[0x40 + c] = 0xFF;
  s3m[0x60] = 0xFF;                    // the order: end of song
  s3m[0x61] = 0x07, s3m[0x62] = 0x00;  // the sample header at paragraph 7
  const size_t h = 0x70;
  s3m[h] = 1;                                             // PCM sample
  s3m[h + 0x0D] = static_cast<uint8_t>(paragraph >> 16);  // data pointer, high byte
  s3m[h + 0x0E] = static_cast<uint8_t>(paragraph);        // and its low 16 bits
  s3m[h + 0x0F] = static_cast<uint8_t>(paragraph >> 8);
  s3m[h + 0x10] = static_cast<uint8_t>(frames);
  s3m[h + 0x11] = static_cast<uint8_t>(frames >> 8);
  s3m[h + 0x1C] = 64;    // volume
  s3m[h + 0x20] = 0x00;  // C4 speed 8363
  s3m[h + 0x21] = 0x20;
  std::copy_n("SCRS", 4, s3m.begin() + static_cast<std::ptrdiff_t>(h) + 0x4C);
  s3m.resize(16 * static_cast<size_t>(paragraph), 0x55);
  for (uint32_t i = 0; i < frames; ++i) s3m.push_back(static_cast<uint8_t>(i * 7 + 1));
  return s3m;
}

TEST(S3mReader, SampleDataIsFoundWhereverItsParagraphPointerSays) {
  // Near the start the high byte is 0; past 1 MiB it is not.
  for (uint32_t paragraph : {0x000Du, 0x1000Au, 0x2F0F1u}) {
    SCOPED_TRACE(paragraph);
    const Bytes s3m = S3mWithSampleDataAt(paragraph, 40);
    ModuleReadResult read = ReadModuleAs(ModuleFormat::kS3m, s3m.data(), static_cast<uint32_t>(s3m.size()));
    ASSERT_NE(read.song, nullptr) << read.error;
    const SampleRecord &sample = read.song->samples[0];
    ASSERT_EQ(sample.length, 40u);
    for (uint32_t i = 0; i < 40; ++i) {
      const int8_t stored = static_cast<int8_t>(static_cast<uint8_t>(i * 7 + 1) ^ 0x80);
      ASSERT_EQ(ChannelValue(sample, 0, i), stored * 256) << "value " << i;
    }
    FreeSong(read.song);
  }
}

}  // namespace
}  // namespace unkwz
