// SPDX-License-Identifier: Zlib
// MPEG decoding on many threads at once, through separate decode contexts:
// the first use loads libmpg123 while every thread asks for it, and each
// decode has a libmpg123 handle of its own, so all of them must get exactly
// the bytes of a decode on its own (under ThreadSanitizer: without a race).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "api/decode.h"
#include "pack/demo_song.h"
#include "pack/mpeg_encode.h"
#include "pack/packer.h"
#include "samples/mpeg_audio.h"
#include "unkwz.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

constexpr int kThreads = 8;
constexpr int kRounds = 6;

Bytes ContextDecode(const Bytes &kwz, uint32_t flags = UNKWZ_DECODE_MPEG) {
  DecodeContext ctx{};
  if (DecodeKwz(ctx, kwz.data(), static_cast<uint32_t>(kwz.size()), flags) != Status::kOk) return {};
  Bytes out(ctx.output.data, ctx.output.data + ctx.output.length);
  OutputRelease(ctx.output);
  return out;
}

// ctest runs it in a process of its own, so nothing has asked for libmpg123
// before (scripts/test.sh runs it under ThreadSanitizer with the others).
TEST(ThreadStressMpeg, FirstUseAndDecodesAtOnceAgreeWithOneByOne) {
  if (!MpegEncoderAvailable()) GTEST_SKIP() << "built without libmp3lame";
  std::vector<Bytes> files;
  for (ModuleFormat format : {ModuleFormat::kIt, ModuleFormat::kXm}) {
    std::unique_ptr<Song, void (*)(Song *)> song(MakeDemoSong(format), FreeSong);
    PackOptions options = DemoPackOptions(format);
    options.codecs.assign(song->header.num_samples, SampleCodec::kMpegAudio);
    files.push_back(PackSong(*song, options));
  }
  std::atomic<int> ready{0};
  std::vector<std::vector<Bytes>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // start together
      for (int r = 0; r < kRounds; ++r) results[t].push_back(ContextDecode(files[t % files.size()]));
    });
  }
  for (std::thread &thread : threads) thread.join();

  ASSERT_NE(Mpg123(), nullptr) << "libmpg123.so.0 cannot be loaded";
  std::vector<Bytes> expected;
  for (const Bytes &file : files) expected.push_back(ContextDecode(file));
  for (size_t f = 0; f < files.size(); ++f) {
    ASSERT_FALSE(expected[f].empty());
    ASSERT_NE(expected[f], ContextDecode(files[f], 0)) << "nothing was decoded";
  }
  int failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (const Bytes &out : results[t]) failures += out != expected[t % files.size()];
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace unkwz
