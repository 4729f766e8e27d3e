// SPDX-License-Identifier: Zlib
// Shared by the Vorbis tests: test signals, an independent reference decode,
// a look at the pages of a stream, and a one-call way to run the sample path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/song.h"

namespace unkwz {
namespace vorbis_fixtures {

constexpr long kRate = 44100;
constexpr float kQuality = 0.4f;

// Interleaved test signals of `frames` frames.
std::vector<int16_t> Sine(uint32_t frames, int channels);  // 440 Hz x (channel + 1), half scale
std::vector<int16_t> Noise(uint32_t frames, int channels, uint32_t seed);
std::vector<int16_t> Silence(uint32_t frames, int channels);

std::vector<uint8_t> Encode(const std::vector<int16_t> &interleaved, int channels, int serial = 1);

// Every frame of the stream, decoded through libvorbisfile (not through our
// reader) and converted with the same float conversion, interleaved.
std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t> &stream, int *channels = nullptr);

// The first n values of `values`, zero-padded when it is shorter.
std::vector<int16_t> Prefix(const std::vector<int16_t> &values, size_t n);

struct PageSpan {
  size_t offset;
  size_t size;
  int64_t granule;
  uint32_t serial;
};
// The pages of a well-formed stream, front to back.
std::vector<PageSpan> ListPages(const std::vector<uint8_t> &stream);

// Recomputes the checksum of the page at `offset` after a test edited it.
void ResealPage(std::vector<uint8_t> &stream, size_t offset);

// Runs the sample path on sample `index` of a song made of `samples`, with
// `file` as the caller's file and the block of `block_size` bytes at the
// sample's data_offset (cut at the end of the file), into n zeroed values.
std::vector<int16_t> DecodeSample(const std::vector<uint8_t> &file,
                                  std::vector<SampleRecord> samples, uint32_t index, uint32_t n);

// A lone Vorbis sample whose block is the whole of `block`.
std::vector<int16_t> DecodeBlock(const std::vector<uint8_t> &block, uint32_t n);

SampleRecord VorbisSample(uint32_t data_offset, uint32_t compressed_size);
SampleRecord SharedHeaderSample(uint32_t data_offset, uint32_t compressed_size,
                                uint16_t header_length, int16_t header_source);

}  // namespace vorbis_fixtures

}  // namespace unkwz
