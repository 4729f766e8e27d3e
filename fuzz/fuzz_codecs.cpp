// SPDX-License-Identifier: Zlib
// The four lossless sample decoders (and the MPEG stand-in) on hostile code
// streams. The input is the stream followed by a little-endian u16 c; each
// decoder produces c + 1 values (1 to 65536). Every decoder must stay inside
// the stream and give exactly the values of the plain bit-at-a-time
// reference decoder of the tests; the MPEG stand-in gives silence.
//
// The same bytes, read as 16-bit values, also go through the project's own
// encoders and back: the decoders must return them (8-bit ones their high
// bytes) exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "pack/sample_encode.h"
#include "core/input_view.h"
#include "samples/codecs.h"
#include "samples/reference_codecs.h"
#include "samples/widened_codecs.h"

using namespace unkwz;

namespace {
constexpr size_t kRoundTripValues = 4096;

using Decoder = void (*)(ByteView, int16_t *, uint32_t);
using Encoder = std::vector<uint8_t> (*)(const int16_t *, uint32_t);

struct Codec {
  Decoder decode;
  Encoder encode;
  bool eight_bit;
  reference::Codec reference;
};

constexpr Codec kCodecs[] = {{DecodeDelta8Widened, EncodeDelta8, true, reference::Codec::kDelta8},
                             {DecodeDelta16, EncodeDelta16, false, reference::Codec::kDelta16},
                             {DecodePredict8Widened, EncodePredict8, true, reference::Codec::kPredict8},
                             {DecodePredict16, EncodePredict16, false, reference::Codec::kPredict16}};

// A value no decoder is asked for: whatever is left of it was not written.
constexpr int16_t kUnwritten = 0x5A5A;

void RoundTrip(const Codec &codec, const std::vector<int16_t> &values) {
  const uint32_t n = static_cast<uint32_t>(values.size());
  const std::vector<uint8_t> stream = codec.encode(values.data(), n);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size()]);
  if (!stream.empty()) std::memcpy(exact.get(), stream.data(), stream.size());
  std::vector<int16_t> back(n);
  codec.decode(ByteView{exact.get(), static_cast<uint32_t>(stream.size())}, back.data(), n);
  for (uint32_t i = 0; i < n; ++i) {
    const int16_t expected = codec.eight_bit ? static_cast<int16_t>(values[i] & 0xFF00) : values[i];
    FUZZ_CHECK(back[i] == expected);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size - 2 > UINT32_MAX) return 0;
  const size_t stream_size = size - 2;
  const uint32_t n = 1u + LoadU16LE(data + stream_size);

  std::unique_ptr<uint8_t[]> stream(new uint8_t[stream_size]);
  if (stream_size != 0) std::memcpy(stream.get(), data, stream_size);
  const ByteView view{stream.get(), static_cast<uint32_t>(stream_size)};
  std::unique_ptr<int16_t[]> out(new int16_t[n]);
  for (const Codec &codec : kCodecs) {
    std::fill(out.get(), out.get() + n, kUnwritten);
    codec.decode(view, out.get(), n);
    const std::vector<int16_t> expected = reference::Decode(codec.reference, view.data, view.size, n);
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), out.get()));
  }
  std::fill(out.get(), out.get() + n, kUnwritten);
  DecodeMpegSample(view, out.get(), n);
  for (uint32_t i = 0; i < n; ++i) FUZZ_CHECK(out[i] == 0);

  std::vector<int16_t> values(std::min(stream_size / 2, kRoundTripValues));
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<int16_t>(LoadU16LE(data + 2 * i));
  }
  if (!values.empty()) {
    for (const Codec &codec : kCodecs) RoundTrip(codec, values);
  }
  return 0;
}
