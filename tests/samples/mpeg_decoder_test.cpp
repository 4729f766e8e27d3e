// SPDX-License-Identifier: Zlib
// One libmpg123 handle serves every MPEG sample of a decode: the tests count
// the handles made through a library whose mpg123_new is counted, and check
// that each block, after whatever came before it on the handle, decodes
// exactly as it does on a handle of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/mpeg_encode.h"
#include "pack/song_builder.h"
#include "samples/loader.h"
#include "samples/mpeg_audio.h"
#include "samples/mpeg_signal.h"
#include "samples/mpg123/library.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
using namespace mpeg_signal;

int g_handles_made = 0;
mpg123_handle *(*g_real_new)(const char *, int *) = nullptr;
mpg123_handle *CountedNew(const char *decoder, int *error) {
  ++g_handles_made;
  return g_real_new(decoder, error);
}

// The process's libmpg123 with its handle creation counted.
Mpg123Library CountingLibrary() {
  Mpg123Library counted = *Mpg123();
  g_real_new = counted.open_handle;
  counted.open_handle = CountedNew;
  g_handles_made = 0;
  return counted;
}

struct Block {
  std::vector<uint8_t> bytes;
  unsigned channels;  // of the sample it is decoded for
  uint32_t frames;
};

// Mono and stereo streams, long and short, one cut in its middle and one
// that is not MPEG at all, each decoded for a sample of either channel
// count: what a handle carries from one to the next would show in the next.
std::vector<Block> Blocks() {
  const std::vector<int16_t> mono = Glide(6000, 1), stereo = Glide(3000, 2);
  std::vector<uint8_t> m = EncodeMpeg(mono.data(), 6000, 1, 44100, 128);
  std::vector<uint8_t> s = EncodeMpeg(stereo.data(), 3000, 2, 32000, 192);
  std::vector<uint8_t> cut(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2));
  std::vector<uint8_t> noise(700);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + 11);
  return {{m, 1, 6000},  {s, 2, 3000}, {cut, 1, 6000}, {m, 2, 6000}, {noise, 1, 900},
          {s, 1, 3000},  {m, 1, 500},  {s, 2, 3000},  {cut, 2, 4000}, {m, 1, 6000}};
}

std::vector<int16_t> DecodeAlone(const Block &b) {
  std::vector<int16_t> out(b.frames * b.channels, 0);
  DecodeMpegAudio(ByteView{b.bytes.data(), static_cast<uint32_t>(b.bytes.size())}, out.data(),
                  static_cast<uint32_t>(out.size()), b.channels);
  return out;
}

class MpegDecoderReuse : public testing::Test {
 protected:
  void SetUp() override {
    if (!MpegEncoderAvailable()) GTEST_SKIP() << "built without libmp3lame";
    ASSERT_NE(Mpg123(), nullptr) << "libmpg123.so.0 cannot be loaded";
  }
};

TEST_F(MpegDecoderReuse, EveryBlockDecodesAsOnAHandleOfItsOwn) {
  const std::vector<Block> blocks = Blocks();
  const Mpg123Library counted = CountingLibrary();
  MpegDecoder *decoder = NewMpegDecoder(&counted);
  ASSERT_NE(decoder, nullptr);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block &b = blocks[i];
    std::vector<int16_t> out(b.frames * b.channels, 0);
    DecodeMpegBlock(*decoder, ByteView{b.bytes.data(), static_cast<uint32_t>(b.bytes.size())}, out.data(),
                    static_cast<uint32_t>(out.size()), b.channels);
    EXPECT_EQ(out, DecodeAlone(b)) << "block " << i;
  }
  FreeMpegDecoder(decoder);
  EXPECT_EQ(g_handles_made, 1);
}

// The loader makes one decoder for the whole song, and only when a sample
// needs it.
TEST_F(MpegDecoderReuse, LoaderMakesOneHandleForEveryMpegSampleOfASong) {
  const std::vector<Block> blocks = Blocks();
  SongHeader header{};
  header.num_samples = static_cast<uint16_t>(blocks.size() + 1);
  SongPtr song(MakeSong(header));
  std::vector<uint8_t> area;
  for (size_t i = 0; i < blocks.size(); ++i) {
    SampleRecord &sample = song->samples[i];
    sample.length = blocks[i].frames;
    sample.flags = static_cast<uint16_t>(SMP_FLAG_LOSSY | SMP_FLAG_16BIT | (blocks[i].channels == 2 ? SMP_FLAG_STEREO : 0));
    sample.compressed_size = static_cast<int32_t>(blocks[i].bytes.size());
    area.insert(area.end(), blocks[i].bytes.begin(), blocks[i].bytes.end());
  }
  SampleRecord &raw = song->samples[blocks.size()];
  raw.length = 4;
  area.insert(area.end(), 4, 0x40);

  const Mpg123Library counted = CountingLibrary();
  DecodeContext ctx{};
  ctx.input = MakeInputView(area.data(), static_cast<uint32_t>(area.size()));
  ctx.song = song.get();
  ASSERT_EQ(LoadSamplesWith(ctx, *song, &counted), Status::kOk);
  EXPECT_EQ(g_handles_made, 1);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::vector<int16_t> alone = DecodeAlone(blocks[i]);
    const SampleRecord &sample = song->samples[i];
    for (uint32_t k = 0; k < sample.length; ++k) {
      for (unsigned c = 0; c < blocks[i].channels; ++c) {
        ASSERT_EQ(ChannelValue(sample, c, k), alone[k * blocks[i].channels + c]) << "sample " << i << " frame " << k;
      }
    }
  }

  // A song without MPEG samples makes none.
  SongPtr plain(MakeSong(SongHeader{}));
  g_handles_made = 0;
  DecodeContext none{};
  none.input = MakeInputView(area.data(), static_cast<uint32_t>(area.size()));
  ASSERT_EQ(LoadSamplesWith(none, *plain, &counted), Status::kOk);
  EXPECT_EQ(g_handles_made, 0);
}

}  // namespace
}  // namespace unkwz
