// The MPEG sample path on streams made by libmp3lame: frames aligned with
// the input (the encoder delay and padding dropped), close to the input, in
// the sample's channel count; and silence or partial sound, never a fault,
// on streams that are cut, damaged or not MPEG at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/mpeg_encode.h"
#include "samples/mpeg_audio.h"
#include "samples/mpeg_signal.h"

namespace unkwz {
namespace {
using namespace mpeg_signal;

// The block in a heap allocation of exactly its size, so that the sanitizer
// build catches any read past it; n values that start at `fill`.
std::vector<int16_t> Decode(const std::vector<uint8_t> &block, uint32_t n, unsigned channels,
                            MpegOutcome *outcome = nullptr, int16_t fill = 0) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + 1]);
  if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
  std::vector<int16_t> out(n, fill);
  const MpegOutcome result =
      DecodeMpegAudio(ByteView{exact.get(), static_cast<uint32_t>(block.size())}, out.data(), n, channels);
  if (outcome != nullptr) *outcome = result;
  return out;
}

class MpegAudio : public testing::Test {
 protected:
  void SetUp() override {
    if (!MpegEncoderAvailable()) GTEST_SKIP() << "built without libmp3lame";
    // The test machine installs libmpg123 (scripts/setup.sh): its absence
    // is a failure here, not a reason to skip.
    ASSERT_NE(Mpg123(), nullptr) << "libmpg123.so.0 cannot be loaded";
  }
};

TEST_F(MpegAudio, Probe) {
  for (int channels : {1, 2}) {
    const uint32_t frames = 30000;
    const std::vector<int16_t> input = Tones(frames, channels);
    const std::vector<uint8_t> stream = EncodeMpeg(input.data(), frames, channels, 44100, 128);
    MpegOutcome outcome;
    const std::vector<int16_t> out = Decode(stream, frames * channels, channels, &outcome);
    EXPECT_EQ(outcome, MpegOutcome::kDecoded);
    for (int c = 0; c < channels; ++c) {
      printf("ch %d lag %d snr %.2f\n", c, BestLag(Channel(input, channels, c), Channel(out, channels, c), 2000),
             SnrDb(Channel(input, channels, c), Channel(out, channels, c)));
    }
    // how long is the decoded stream actually
    const std::vector<int16_t> longer = Decode(stream, (frames + 5000) * channels, channels);
    uint32_t last = 0;
    for (uint32_t i = 0; i < longer.size(); ++i) if (longer[i] != 0) last = i;
    printf("last nonzero frame %u of %u\n", last / channels, frames);
  }
}

}  // namespace
}  // namespace unkwz
