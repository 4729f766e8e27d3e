// SPDX-License-Identifier: Zlib
// Samples whose Vorbis header pages are stored with another sample.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "pack/vorbis_encode.h"
#include "samples/codecs.h"
#include "samples/loader.h"
#include "samples/vorbis_fixtures.h"

namespace unkwz {
using namespace vorbis_fixtures;

namespace {

constexpr int kSerial = 77;

// Two streams of the same encoder settings and serial number share their
// header pages byte for byte: B's audio pages can follow A's header pages.
struct SharedStreams {
  std::vector<uint8_t> a = Encode(Sine(4000, 1), 1, kSerial);
  std::vector<uint8_t> b = Encode(Noise(6000, 1, 9), 1, kSerial);
  uint32_t header_length = VorbisHeaderPagesLength(a);
  std::vector<uint8_t> b_audio;
  std::vector<uint8_t> a_headers;
  std::vector<int16_t> b_reference = ReferenceDecode(b);

  SharedStreams() {
    b_audio.assign(b.begin() + VorbisHeaderPagesLength(b), b.end());
    a_headers.assign(a.begin(), a.begin() + header_length);
  }
};

std::vector<uint8_t> Concat(std::initializer_list<const std::vector<uint8_t> *> parts) {
  std::vector<uint8_t> all;
  for (const auto *part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

class SharedHeaders : public testing::Test {
 protected:
  SharedStreams s;
  const std::vector<uint8_t> song_data = std::vector<uint8_t>(16, 0xEE);  // stands for what precedes the samples
};

TEST_F(SharedHeaders, StreamsOfTheSameSettingsShareHeaderPages) {
  ASSERT_GT(s.header_length, 0u);
  ASSERT_EQ(VorbisHeaderPagesLength(s.b), s.header_length);
  EXPECT_EQ(0, std::memcmp(s.a.data(), s.b.data(), s.header_length));
  EXPECT_EQ(0, std::memcmp(s.b_audio.data(), "OggS", 4));
}

TEST_F(SharedHeaders, SampleDecodesWithThePreviousSamplesHeaders) {
  const std::vector<uint8_t> file = Concat({&song_data, &s.a, &s.b_audio});
  const uint32_t a_at = 16, b_at = a_at + static_cast<uint32_t>(s.a.size());
  const std::vector<SampleRecord> samples = {
      VorbisSample(a_at, static_cast<uint32_t>(s.a.size())),
      SharedHeaderSample(b_at, static_cast<uint32_t>(s.b_audio.size()),
                         static_cast<uint16_t>(s.header_length), -1)};
  const std::vector<int16_t> decoded = DecodeSample(file, samples, 1, 6000);
  EXPECT_EQ(decoded, s.b_reference);
  // Without its shared headers the same block is silent.
  const std::vector<int16_t> alone = DecodeSample(file, {samples[0], VorbisSample(b_at, samples[1].compressed_size)}, 1, 6000);
  EXPECT_EQ(alone, std::vector<int16_t>(6000, 0));
}

// The source is this sample's index plus the signed relative position; a
// source outside the table gives the sample its own block alone.
struct SourceCase {
  const char *name;
  uint32_t index;     // of the shared-header sample, in a table of A, C, B
  int16_t source;
  bool decodes;       // to B's audio; else silence
};
void PrintTo(const SourceCase &c, std::ostream *os) { *os << c.name; }

class SharedHeaderSource : public SharedHeaders, public testing::WithParamInterface<SourceCase> {};

TEST_P(SharedHeaderSource, PicksTheSampleAtTheRelativePosition) {
  const SourceCase &c = GetParam();
  // C: another encoder setting (stereo) and serial, so its headers do not fit B.
  const std::vector<uint8_t> other = Encode(Sine(1000, 2), 2, 5);
  const std::vector<uint8_t> file = Concat({&song_data, &s.a, &other, &s.b_audio});
  const uint32_t a_at = 16, c_at = a_at + static_cast<uint32_t>(s.a.size());
  const uint32_t b_at = c_at + static_cast<uint32_t>(other.size());
  std::vector<SampleRecord> samples = {VorbisSample(a_at, static_cast<uint32_t>(s.a.size())),
                                       VorbisSample(c_at, static_cast<uint32_t>(other.size()))};
  const SampleRecord b = SharedHeaderSample(b_at, static_cast<uint32_t>(s.b_audio.size()),
                                            static_cast<uint16_t>(s.header_length), c.source);
  samples.insert(samples.begin() + c.index, b);
  const std::vector<int16_t> decoded = DecodeSample(file, samples, c.index, 6000);
  EXPECT_EQ(decoded, c.decodes ? s.b_reference : std::vector<int16_t>(6000, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SharedHeaderSource,
    testing::Values(SourceCase{"TwoBefore", 2, -2, true},
                    SourceCase{"OneBeforeHasOtherHeaders", 2, -1, false},
                    SourceCase{"ItselfHasNoHeaders", 2, 0, false},
                    SourceCase{"OneAfter", 0, 1, true},  // a later sample's block is in the file already
                    SourceCase{"BeforeTheTable", 2, -3, false},
                    SourceCase{"AfterTheTable", 2, 1, false},
                    SourceCase{"FarOutside", 0, -32768, false}),
    [](const testing::TestParamInfo<SourceCase> &info) { return std::string(info.param.name); });

TEST_F(SharedHeaders, SourceOutsideTheTableDecodesTheOwnBlockAlone) {
  // The own block is a complete stream here, so "own block alone" shows.
  const std::vector<uint8_t> file = Concat({&song_data, &s.b});
  const std::vector<SampleRecord> samples = {
      SharedHeaderSample(16, static_cast<uint32_t>(s.b.size()), 3840, -1)};
  EXPECT_EQ(DecodeSample(file, samples, 0, 6000), s.b_reference);
}

TEST_F(SharedHeaders, AudioPagesOfAnotherSerialAreRefused) {
  const std::vector<uint8_t> other = Encode(Noise(6000, 1, 9), 1, kSerial + 1);
  const std::vector<uint8_t> other_audio(other.begin() + VorbisHeaderPagesLength(other), other.end());
  const std::vector<uint8_t> file = Concat({&s.a, &other_audio});
  const std::vector<SampleRecord> samples = {
      VorbisSample(0, static_cast<uint32_t>(s.a.size())),
      SharedHeaderSample(static_cast<uint32_t>(s.a.size()), static_cast<uint32_t>(other_audio.size()),
                         static_cast<uint16_t>(s.header_length), -1)};
  EXPECT_EQ(DecodeSample(file, samples, 1, 6000), std::vector<int16_t>(6000, 0));
}

// Only the header bytes that lie within the file are taken. The files are
// exactly sized, so a read past their end shows in the sanitizer build.
struct RangeCase {
  const char *name;
  uint32_t header_offset;  // the source's data_offset; kAtEnd: where the header pages are
  uint16_t header_length;  // kWhole: exactly the header pages
  bool decodes;
};
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }
constexpr uint32_t kAtEnd = 0xFFFFFFFEu;
constexpr uint16_t kWhole = 0;

class SharedHeaderRange : public SharedHeaders, public testing::WithParamInterface<RangeCase> {};

TEST_P(SharedHeaderRange, TakesOnlyBytesWithinTheFile) {
  const RangeCase &c = GetParam();
  // B's audio first, A's header pages last in the file.
  const std::vector<uint8_t> file = Concat({&s.b_audio, &s.a_headers});
  const uint32_t headers_at = static_cast<uint32_t>(s.b_audio.size());
  const uint32_t offset = c.header_offset == kAtEnd ? headers_at : c.header_offset;
  const uint16_t length = c.header_length == kWhole ? static_cast<uint16_t>(s.header_length) : c.header_length;
  const std::vector<SampleRecord> samples = {
      SharedHeaderSample(0, headers_at, length, 1),
      VorbisSample(offset, static_cast<uint32_t>(s.a_headers.size()))};
  const std::vector<int16_t> decoded = DecodeSample(file, samples, 0, 6000);
  EXPECT_EQ(decoded, c.decodes ? s.b_reference : std::vector<int16_t>(6000, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SharedHeaderRange,
    testing::Values(RangeCase{"Exact", kAtEnd, kWhole, true},
                    // 65535 bytes asked, only the header pages are left before the end.
                    RangeCase{"RunsPastTheEnd", kAtEnd, 65535, true},
                    // The header pages cut short: the setup page fails its checksum.
                    RangeCase{"TooShort", kAtEnd, 100, false},
                    RangeCase{"StartsPastTheEnd", 0x00100000, kWhole, false},
                    // offset + length does not fit in 32 bits.
                    RangeCase{"WrapsAround", 0xFFFFFF00u, 65535, false}),
    [](const testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

// Many samples naming one source's headers: with the headers parsed once per
// decode, every sample must come out exactly as when its block is decoded
// joined to the header bytes on its own, whatever the stored header length
// (the header pages exactly, a cut inside them, or running into the source's
// audio), and in the clean case as the reference decoder gives it.
struct HeaderLengthCase {
  const char *name;
  int32_t delta;  // added to the length of the header pages
};

class SharedHeaderReuse : public testing::TestWithParam<HeaderLengthCase> {};

TEST_P(SharedHeaderReuse, EverySampleAsDecodedAlone) {
  SharedStreams s;
  const std::vector<uint8_t> c = Encode(Sine(3000, 1), 1, kSerial);
  std::vector<uint8_t> c_audio(c.begin() + VorbisHeaderPagesLength(c), c.end());
  const std::vector<uint8_t> lead(16, 0xEE);
  const std::vector<uint8_t> file = Concat({&lead, &s.a, &s.b_audio, &c_audio, &s.b_audio});
  const uint32_t a_at = 16;
  const uint32_t b_at = a_at + static_cast<uint32_t>(s.a.size());
  const uint32_t c_at = b_at + static_cast<uint32_t>(s.b_audio.size());
  const uint32_t d_at = c_at + static_cast<uint32_t>(c_audio.size());
  const uint16_t length = static_cast<uint16_t>(static_cast<int32_t>(s.header_length) + GetParam().delta);
  std::vector<SampleRecord> samples = {
      VorbisSample(a_at, static_cast<uint32_t>(s.a.size())),
      SharedHeaderSample(b_at, static_cast<uint32_t>(s.b_audio.size()), length, -1),
      SharedHeaderSample(c_at, static_cast<uint32_t>(c_audio.size()), length, -2),
      SharedHeaderSample(d_at, static_cast<uint32_t>(s.b_audio.size()), length, -3)};
  Song song{};
  song.header.num_samples = static_cast<uint16_t>(samples.size());
  song.samples = samples.data();
  const ByteView file_view{file.data(), static_cast<uint32_t>(file.size())};
  VorbisHeaderCache *cache = NewVorbisHeaderCache(static_cast<uint32_t>(file.size()));
  ASSERT_NE(cache, nullptr);
  const uint32_t frames[] = {4000, 6000, 3000, 6000};
  for (uint32_t i = 1; i < samples.size(); ++i) {
    const ByteView block{file.data() + samples[i].data_offset, static_cast<uint32_t>(samples[i].compressed_size)};
    std::vector<int16_t> reused(frames[i], 0), alone(frames[i], 0);
    const ByteView header = SharedHeaderBytes(MakeInputView(file_view), song, i);
    DecodeVorbisSample(header, block, reused.data(), frames[i], cache);
    DecodeVorbisSample(header, block, alone.data(), frames[i]);
    EXPECT_EQ(reused, alone) << "sample " << i;
    if (GetParam().delta == 0 && i != 2) {
      EXPECT_EQ(reused, s.b_reference) << "sample " << i;
    }
  }
  FreeVorbisHeaderCache(cache);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SharedHeaderReuse,
    testing::Values(HeaderLengthCase{"HeaderPagesExactly", 0}, HeaderLengthCase{"CutInsideTheSetupPage", -40},
                    HeaderLengthCase{"IntoTheSourcesAudio", 200}),
    [](const testing::TestParamInfo<HeaderLengthCase> &info) { return std::string(info.param.name); });

}  // namespace

}  // namespace unkwz
