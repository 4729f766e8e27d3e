// SPDX-License-Identifier: Zlib
#include "samples/vorbis_fixtures.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "pack/vorbis_encode.h"
#include "samples/codecs.h"
#include "samples/loader.h"
#include "samples/vorbis_pcm.h"

namespace unkwz {
namespace vorbis_fixtures {

// Makes Vorbis streams from synthetic signals and decodes them by two routes, so that tests can
// compare the results. Encode turns interleaved values into a stream, ReferenceDecode runs it
// through libvorbisfile, and DecodeSample runs it through the sample path with a song table built
// on the spot. ListPages locates the Ogg pages for tests that damage or rearrange them; after an
// edit inside a page, ResealPage has to run if the page is still to pass its checksum.
std::vector<int16_t> Sine(uint32_t frames, int channels) {
  std::vector<int16_t> values(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double phase = 2.0 * std::numbers::pi * 440.0 * (c + 1) * i / kRate;
      values[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(16000.0 * std::sin(phase));
    }
  }
  return values;
}

std::vector<int16_t> Noise(uint32_t frames, int channels, uint32_t seed) {
  std::vector<int16_t> values(static_cast<size_t>(frames) * channels);
  uint32_t state = seed;
  for (int16_t &v : values) {
    state = state * 1664525u + 1013904223u;
    // The upper 16 bits are used because the low bits of such a generator repeat after short
    // cycles. Shifted to -32768..32767 and divided by 3, the values lie within -10922..10922.
    v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 3;
  }
  return values;
}

std::vector<int16_t> Silence(uint32_t frames, int channels) {
  return std::vector<int16_t>(static_cast<size_t>(frames) * channels, 0);
}

std::vector<uint8_t> Encode(const std::vector<int16_t> &interleaved, int channels, int serial) {
  return EncodeVorbis(interleaved.data(), static_cast<uint32_t>(interleaved.size() / channels),
                      channels, kRate, kQuality, serial);
}

namespace {
// A read cursor over bytes it does not own; position never passes the end, because ReadMemory cuts
// each read to what is left.
struct MemoryFile {
  const std::vector<uint8_t> *bytes;
  size_t position;
};

size_t ReadMemory(void *destination, size_t size, size_t count, void *source) {
  auto *file = static_cast<MemoryFile *>(source);
  const size_t left = file->bytes->size() - file->position;
  size_t n = size * count;
  if (n > left) n = left;
  std::memcpy(destination, file->bytes->data() + file->position, n);
  file->position += n;
  // Like fread, this returns whole items rather than bytes, and 0 at the end of the data.
  return size == 0 ? 0 : n / size;
}
}  // namespace

std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t> &stream, int *channels) {
  MemoryFile file{&stream, 0};
  OggVorbis_File vf;
  // Without a seek callback libvorbisfile reads strictly forward, and without a close callback the
  // bytes stay with the caller.
  const ov_callbacks callbacks{ReadMemory, nullptr, nullptr, nullptr};  // not seekable
  if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) {
    throw std::runtime_error("reference decoder refused the stream");
  }
  const int stream_channels = ov_info(&vf, -1)->channels;
  if (channels != nullptr) *channels = stream_channels;
  std::vector<int16_t> values;
  for (;;) {
    float **pcm = nullptr;
    int section = 0;
    const long frames = ov_read_float(&vf, &pcm, 4096, &section);
    // A hole is a gap in the data, not the end, so decoding goes on behind it. Any other negative
    // result ends the loop below, keeping the values decoded so far.
    if (frames == OV_HOLE) continue;
    if (frames <= 0) break;
    for (long i = 0; i < frames; ++i) {
      // libvorbisfile hands out one array per channel, valid until the next read, so the values
      // are interleaved and copied here.
      for (int c = 0; c < stream_channels; ++c) values.push_back(VorbisFloatToPcm16(pcm[c][i]));
    }
  }
  ov_clear(&vf);
  return values;
}

// n counts values, not frames: 100 stereo frames need n = 200.
std::vector<int16_t> Prefix(const std::vector<int16_t> &values, size_t n) {
  std::vector<int16_t> prefix(n, 0);
  std::memcpy(prefix.data(), values.data(), (n < values.size() ? n : values.size()) * sizeof(int16_t));
  return prefix;
}

std::vector<PageSpan> ListPages(const std::vector<uint8_t> &stream) {
  std::vector<PageSpan> pages;
  size_t offset = 0;
  // 27 bytes is the fixed part of a page header; a shorter remainder at the end is ignored.
  while (offset + 27 <= stream.size()) {
    const uint8_t *page = stream.data() + offset;
    if (std::memcmp(page, "OggS", 4) != 0) throw std::runtime_error("not a page");
    const size_t segments = page[26];
    size_t size = 27 + segments;
    // The segment table holds the body's length in pieces: two segments of 255 and 45 bytes make a
    // page of 27 + 2 + 300 = 329 bytes.
    for (size_t i = 0; i < segments; ++i) size += page[27 + i];
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule * 256 + page[6 + i];
    uint32_t serial = 0;
    // The field is stored lowest byte first, so it is read from its last byte down.
    for (int i = 3; i >= 0; --i) serial = serial * 256 + page[14 + i];
    pages.push_back(PageSpan{offset, size, granule, serial});
    offset += size;
  }
  return pages;
}

// The offset must be the start of a page that lies wholly within the stream, since the size is
// taken from its segment table unchecked.
void ResealPage(std::vector<uint8_t> &stream, size_t offset) {
  const size_t segments = stream[offset + 26];
  size_t size = 27 + segments;
  for (size_t i = 0; i < segments; ++i) size += stream[offset + 27 + i];
  // The checksum is defined over the page with its own field set to zero, so the old value has to
  // go before the loop runs.
  std::memset(&stream[offset + 22], 0, 4);
  // The page checksum: CRC-32 with polynomial 0x04C11DB7, MSB first, no
  // reflection, initial value 0 and no final inversion.
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint32_t>(stream[offset + i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) stream[offset + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

std::vector<int16_t> DecodeSample(const std::vector<uint8_t> &file,
                                  std::vector<SampleRecord> samples, uint32_t index, uint32_t n) {
  Song song{};
  song.header.num_samples = static_cast<uint16_t>(samples.size());
  // The song only points into the by-value parameter, which lives until the function returns.
  song.samples = samples.data();
  const SampleRecord &sample = samples[index];
  // The loader's TakeBlock: the block starts at data_offset and is cut at the end.
  const size_t start = sample.data_offset < file.size() ? sample.data_offset : file.size();
  const size_t left = file.size() - start;
  // With a file of 1000 bytes, an offset of 900 and a compressed size of 300, the block is 100
  // bytes. A negative compressed size turns into a huge one and takes all that is left.
  const size_t size = static_cast<size_t>(sample.compressed_size) < left
                          ? static_cast<size_t>(sample.compressed_size)
                          : left;
  const ByteView file_view{file.data(), static_cast<uint32_t>(file.size())};
  const ByteView block{file.data() + start, static_cast<uint32_t>(size)};
  std::vector<int16_t> out(n, 0);
  // The header lookup gets the whole file, because the shared pages may lie anywhere in it, while
  // the decoder gets only the block. Values it does not write stay 0.
  DecodeVorbisSample(SharedHeaderBytes(MakeInputView(file_view), song, index), block, out.data(), n);
  return out;
}

std::vector<int16_t> DecodeBlock(const std::vector<uint8_t> &block, uint32_t n) {
  return DecodeSample(block, {VorbisSample(0, static_cast<uint32_t>(block.size()))}, 0, n);
}

SampleRecord VorbisSample(uint32_t data_offset, uint32_t compressed_size) {
  SampleRecord sample{};
  sample.flags = SMP_FLAG_LOSSY | SMP_FLAG_16BIT;
  sample.data_offset = data_offset;
  sample.compressed_size = static_cast<int32_t>(compressed_size);
  return sample;
}

// The source is relative to the sample's own index: -2 in sample 2 names sample 0. The length
// counts bytes from the start of that sample's block.
SampleRecord SharedHeaderSample(uint32_t data_offset, uint32_t compressed_size,
                                uint16_t header_length, int16_t header_source) {
  SampleRecord sample = VorbisSample(data_offset, compressed_size);
  sample.flags |= SMP_FLAG_PREDICTION;
  sample.shared_header_length = header_length;
  sample.shared_header_source = header_source;
  return sample;
}

}  // namespace vorbis_fixtures

}  // namespace unkwz
