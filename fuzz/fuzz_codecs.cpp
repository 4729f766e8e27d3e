// The four lossless sample decoders (and the MPEG stand-in) on hostile code
// streams. The input is the stream followed by a little-endian u16 c; each
// decoder produces c + 1 values (1 to 65536). Every decoder must stay inside
// the stream and write exactly the values asked for.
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
#include "samples/codecs.h"

using namespace unkwz;

namespace {
constexpr size_t kRoundTripValues = 4096;

using Decoder = void (*)(ByteView, int16_t *, uint32_t);
using Encoder = std::vector<uint8_t> (*)(const int16_t *, uint32_t);

struct Codec {
  Decoder decode;
  Encoder encode;
  bool eight_bit;
};

constexpr Codec kCodecs[] = {{DecodeDelta8, EncodeDelta8, true},
                             {DecodeDelta16, EncodeDelta16, false},
                             {DecodePredict8, EncodePredict8, true},
                             {DecodePredict16, EncodePredict16, false}};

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
  const uint32_t n = 1 + (static_cast<uint32_t>(data[stream_size]) | (static_cast<uint32_t>(data[stream_size + 1]) << 8));

  std::unique_ptr<uint8_t[]> stream(new uint8_t[stream_size]);
  if (stream_size != 0) std::memcpy(stream.get(), data, stream_size);
  const ByteView view{stream.get(), static_cast<uint32_t>(stream_size)};
  std::unique_ptr<int16_t[]> out(new int16_t[n]);
  for (const Codec &codec : kCodecs) codec.decode(view, out.get(), n);
  DecodeMpegSample(view, out.get(), n);
  for (uint32_t i = 0; i < n; ++i) FUZZ_CHECK(out[i] == 0);

  std::vector<int16_t> values(std::min(stream_size / 2, kRoundTripValues));
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  if (!values.empty()) {
    for (const Codec &codec : kCodecs) RoundTrip(codec, values);
  }
  return 0;
}
