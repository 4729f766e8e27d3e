// SPDX-License-Identifier: Zlib
// The four lossless sample codecs against memcpy of the values they produce
// (bytes for the 8-bit codes, which write one byte a value).
#include <cstring>
#include <vector>

#include "fixtures.h"
#include "previous_codecs.h"
#include "paired.h"
#include "pack/sample_encode.h"
#include "samples/codecs.h"

namespace unkwz {
namespace {
enum Codec { kDelta8, kDelta16, kPredict8, kPredict16 };

// Half a million values: a long sample of some eleven seconds at 44.1 kHz
// mono, or half that in stereo, whose two channels are one code stream.
constexpr uint32_t kValues = 1u << 19;

struct CodecFixture {
  std::vector<int16_t> values;  // what decoding must give
  std::vector<uint8_t> block;   // the encoded block
};

bool EightBit(Codec codec) { return codec == kDelta8 || codec == kPredict8; }

CodecFixture MakeFixture(Codec codec, bool stereo) {
  CodecFixture f;
  const bool eight = EightBit(codec);
  if (stereo) {
    f.values = MusicSignal(kValues / 2, 11, eight);
    const std::vector<int16_t> right = MusicSignal(kValues / 2, 12, eight);
    f.values.insert(f.values.end(), right.begin(), right.end());
  } else {
    f.values = MusicSignal(kValues, 10, eight);
  }
  const uint32_t n = static_cast<uint32_t>(f.values.size());
  switch (codec) {
    case kDelta8: f.block = EncodeDelta8(f.values.data(), n); break;
    case kDelta16: f.block = EncodeDelta16(f.values.data(), n); break;
    case kPredict8: f.block = EncodePredict8(f.values.data(), n); break;
    case kPredict16: f.block = EncodePredict16(f.values.data(), n); break;
  }
  return f;
}

// Where a codec writes: the 8-bit codes one byte a value, as the loader
// holds 8-bit data, the others 16-bit values.
struct Decoded {
  std::vector<int16_t> wide;
  std::vector<int8_t> bytes;
  explicit Decoded(uint32_t n) : wide(n, 0), bytes(n, 0) {}
};

void Decode(Codec codec, const std::vector<uint8_t> &block, Decoded &out, uint32_t n) {
  const ByteView view{block.data(), static_cast<uint32_t>(block.size())};
  switch (codec) {
    case kDelta8: DecodeDelta8(view, out.bytes.data(), n); break;
    case kDelta16: DecodeDelta16(view, out.wide.data(), n); break;
    case kPredict8: DecodePredict8(view, out.bytes.data(), n); break;
    case kPredict16: DecodePredict16(view, out.wide.data(), n); break;
  }
}

// The decoded values as 16 bits (a byte b as b x 256), to check them.
std::vector<int16_t> Values(Codec codec, const Decoded &out) {
  if (!EightBit(codec)) return out.wide;
  std::vector<int16_t> values(out.bytes.size());
  for (size_t k = 0; k < values.size(); ++k) {
    values[k] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(out.bytes[k]) << 8));
  }
  return values;
}

void DecodePrevious(Codec codec, const std::vector<uint8_t> &block, int16_t *out, uint32_t n) {
  const ByteView view{block.data(), static_cast<uint32_t>(block.size())};
  switch (codec) {
    case kDelta8: previous::PreviousDelta8(view, out, n); break;
    case kDelta16: previous::PreviousDelta16(view, out, n); break;
    case kPredict8: previous::PreviousPredict8(view, out, n); break;
    case kPredict16: previous::PreviousPredict16(view, out, n); break;
  }
}

// Against the previous one-code-per-step decoder on the same block.
void BM_CodecGain(benchmark::State &state, Codec codec, bool stereo) {
  const CodecFixture f = MakeFixture(codec, stereo);
  const uint32_t n = static_cast<uint32_t>(f.values.size());
  Decoded decoded(n);
  std::vector<int16_t> before(n, 0);
  Decode(codec, f.block, decoded, n);
  DecodePrevious(codec, f.block, before.data(), n);
  if (f.block.empty() || Values(codec, decoded) != f.values || before != f.values) {
    state.SkipWithError("block does not decode to its values");
    return;
  }
  RunPaired(
      state, n, [&] { Decode(codec, f.block, decoded, n); },
      [&] { DecodePrevious(codec, f.block, before.data(), n); });
}

void BM_Codec(benchmark::State &state, Codec codec, bool stereo) {
  const CodecFixture f = MakeFixture(codec, stereo);
  const uint32_t n = static_cast<uint32_t>(f.values.size());
  if (f.block.empty()) {
    state.SkipWithError("no encoder");
    return;
  }
  Decoded decoded(n);
  Decoded copy(n);
  Decode(codec, f.block, decoded, n);
  if (Values(codec, decoded) != f.values) {
    state.SkipWithError("block does not decode to its values");
    return;
  }
  RunPaired(
      state, n, [&] { Decode(codec, f.block, decoded, n); },
      [&] {
        // As many bytes as the decoder writes.
        if (EightBit(codec)) {
          std::memcpy(copy.bytes.data(), decoded.bytes.data(), n);
        } else {
          std::memcpy(copy.wide.data(), decoded.wide.data(), n * sizeof(int16_t));
        }
      });
  state.counters["bits_per_value"] = 8.0 * f.block.size() / n;
}

BENCHMARK_CAPTURE(BM_Codec, Delta8/mono, kDelta8, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Codec, Delta8/stereo, kDelta8, true)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Codec, Delta16/mono, kDelta16, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Codec, Delta16/stereo, kDelta16, true)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Codec, Predict8/mono, kPredict8, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Codec, Predict8/stereo, kPredict8, true)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Codec, Predict16/mono, kPredict16, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Codec, Predict16/stereo, kPredict16, true)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Delta8/mono, kDelta8, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Delta8/stereo, kDelta8, true)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Delta16/mono, kDelta16, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Delta16/stereo, kDelta16, true)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Predict8/mono, kPredict8, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Predict8/stereo, kPredict8, true)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Predict16/mono, kPredict16, false)->UseManualTime()->MinTime(0.2);
BENCHMARK_CAPTURE(BM_CodecGain, Predict16/stereo, kPredict16, true)->UseManualTime()->MinTime(0.2);
}  // namespace

}  // namespace unkwz
