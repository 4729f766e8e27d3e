// SPDX-License-Identifier: Zlib
#include "pack/packer.h"

#include <cstddef>
#include <cstdlib>

#include "pack/kwz_file.h"
#include "pack/mpeg_encode.h"
#include "pack/sample_encode.h"
#include "pack/serialise.h"
#include "pack/vorbis_encode.h"

namespace unkwz {
namespace {
// Any rate will do for the stored stream: the module keeps its own rate.
constexpr long kVorbisRate = 22050;
constexpr int kVorbisSerialBase = 0x4B575A00;

uint16_t CodecFlags(SampleCodec codec) {
  switch (codec) {
    case SampleCodec::kRaw: return 0;
    case SampleCodec::kDelta: return SMP_FLAG_DELTA;
    case SampleCodec::kPredict: return SMP_FLAG_PREDICTION;
    case SampleCodec::kVorbis: return SMP_FLAG_LOSSY;
    case SampleCodec::kVorbisSharedHeader: return SMP_FLAGS_SHARED_VORBIS;
    case SampleCodec::kMpeg: return SMP_FLAG_LOSSY;
    case SampleCodec::kMpegAudio: return SMP_FLAG_LOSSY;
    case SampleCodec::kOther: return SMP_FLAG_OTHER_CODEC;
  }
  return 0;
}

bool IsStereo(const SampleRecord &sample) {
  return (sample.flags & SMP_FLAG_STEREO) && sample.channel_buffers[1] != nullptr;
}

// Channel c's values as 16-bit values, however the song holds them: the
// encoders take 16-bit values (8-bit data in the high byte).
std::vector<int16_t> ChannelValues(const SampleRecord &sample, uint32_t c) {
  std::vector<int16_t> values(sample.length);
  for (uint32_t i = 0; i < sample.length; ++i) values[i] = ChannelValue(sample, c, i);
  return values;
}

// Channel 0's values followed by channel 1's: one code stream for both.
std::vector<int16_t> Concatenated(const SampleRecord &sample) {
  std::vector<int16_t> values = ChannelValues(sample, 0);
  if (IsStereo(sample)) {
    const std::vector<int16_t> right = ChannelValues(sample, 1);
    values.insert(values.end(), right.begin(), right.end());
  }
  return values;
}

std::vector<int16_t> Interleaved(const SampleRecord &sample) {
  if (!IsStereo(sample)) return ChannelValues(sample, 0);
  std::vector<int16_t> values;
  values.reserve(2 * static_cast<size_t>(sample.length));
  for (uint32_t i = 0; i < sample.length; ++i) {
    values.push_back(ChannelValue(sample, 0, i));
    values.push_back(ChannelValue(sample, 1, i));
  }
  return values;
}

std::vector<uint8_t> VorbisStream(const SampleRecord &sample, int serial, float quality) {
  const std::vector<int16_t> values = Interleaved(sample);
  return EncodeVorbis(values.data(), sample.length, IsStereo(sample) ? 2 : 1, kVorbisRate, quality, serial);
}

// Stand-in MPEG data: a frame sync word and filler. A decoder finds no sound
// in it; where only the MPEG path matters, any block that does not begin
// with "OggS" serves.
std::vector<uint8_t> MpegBlock(const SampleRecord &sample) {
  std::vector<uint8_t> block = {0xFF, 0xFB, 0x90, 0x64};
  block.resize(4 + sample.length / 8, 0x55);
  return block;
}

// The rate an MPEG stream of the sample is labelled with (its frames are
// not resampled): the MPEG rate nearest to the sample's rate where the song
// keeps one in Hz (IT, S3M); elsewhere the frequency field is a finetune,
// and 44100 Hz, the commonest recording rate, allows every bitrate.
long MpegRateOf(const Song &song, const SampleRecord &sample) {
  const bool in_hz = (song.header.flags & (SONG_FLAG_IT | SONG_FLAG_S3M)) != 0 && sample.frequency != 0;
  return in_hz ? NearestMpegRate(sample.frequency) : 44100;
}

// One layer III stream of the sample's frames.
std::vector<uint8_t> MpegAudioStream(const SampleRecord &sample, long rate, int kbps) {
  const std::vector<int16_t> values = Interleaved(sample);
  std::vector<uint8_t> stream = EncodeMpeg(values.data(), sample.length, IsStereo(sample) ? 2 : 1, rate, kbps);
  // Tooling, not the decoder: a build without libmp3lame, or a bitrate it
  // refuses, is a bug in the caller.
  if (stream.empty()) std::abort();
  return stream;
}

std::vector<uint8_t> EncodeBlock(Song &song, uint32_t index, SampleCodec codec, const PackOptions &options) {
  SampleRecord &sample = song.samples[index];
  const bool sixteen_bit = (sample.flags & SMP_FLAG_16BIT) != 0;
  switch (codec) {
    case SampleCodec::kRaw: {
      // The stored size follows from the flags, so a stereo sample always
      // stores two channels, the missing one as silence.
      const std::vector<int16_t> left = ChannelValues(sample, 0);
      const std::vector<int16_t> right =
          IsStereo(sample) ? ChannelValues(sample, 1)
                           : std::vector<int16_t>(sample.flags & SMP_FLAG_STEREO ? sample.length : 0, 0);
      return EncodeRawSample(left.data(), right.empty() ? nullptr : right.data(), sample.length, sixteen_bit);
    }
    case SampleCodec::kDelta: {
      const std::vector<int16_t> values = Concatenated(sample);
      const uint32_t n = static_cast<uint32_t>(values.size());
      return sixteen_bit ? EncodeDelta16(values.data(), n) : EncodeDelta8(values.data(), n);
    }
    case SampleCodec::kPredict: {
      const std::vector<int16_t> values = Concatenated(sample);
      const uint32_t n = static_cast<uint32_t>(values.size());
      return sixteen_bit ? EncodePredict16(values.data(), n) : EncodePredict8(values.data(), n);
    }
    case SampleCodec::kVorbis:
      return VorbisStream(sample, kVorbisSerialBase + static_cast<int>(index), options.vorbis_quality);
    case SampleCodec::kVorbisSharedHeader: {
      // The header pages must be those of the source's stream, so this one is
      // encoded with the source's serial number and settings, and stored
      // without its own header pages.
      const int64_t source = static_cast<int64_t>(index) + sample.shared_header_source;
      std::vector<uint8_t> stream = VorbisStream(sample, kVorbisSerialBase + static_cast<int>(source), options.vorbis_quality);
      const uint32_t header_length = VorbisHeaderPagesLength(stream);
      sample.shared_header_length = static_cast<uint16_t>(header_length);
      stream.erase(stream.begin(), stream.begin() + header_length);
      return stream;
    }
    case SampleCodec::kMpeg: return MpegBlock(sample);
    case SampleCodec::kMpegAudio: return MpegAudioStream(sample, MpegRateOf(song, sample), options.mpeg_kbps);
    case SampleCodec::kOther: return std::vector<uint8_t>(sample.length / 2 + 1, 0xA5);
  }
  return {};
}
}  // namespace

std::vector<uint8_t> PackSong(Song &song, const PackOptions &options) {
  std::vector<uint8_t> sample_area;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    SampleRecord &sample = song.samples[s];
    SampleCodec codec = s < options.codecs.size() ? options.codecs[s] : SampleCodec::kRaw;
    // A sample without buffers is stored as raw silence of its length.
    if (sample.channel_buffers[0] == nullptr) codec = SampleCodec::kRaw;
    sample.flags = static_cast<uint16_t>((sample.flags & ~SMP_FLAGS_COMPRESSED) | CodecFlags(codec));
    if (sample.compressed_size < 0 || sample.length == 0) continue;
    const bool precoded = s < options.coded.size() && !options.coded[s].empty() &&
                          (codec == SampleCodec::kDelta || codec == SampleCodec::kPredict);
    const std::vector<uint8_t> block =
        precoded ? options.coded[s]
        : sample.channel_buffers[0] != nullptr
            ? EncodeBlock(song, s, codec, options)
            : std::vector<uint8_t>(static_cast<size_t>(sample.length) * RawBytesPerFrame(sample.flags), 0);
    sample.compressed_size = codec == SampleCodec::kRaw ? 0 : static_cast<int32_t>(block.size());
    sample_area.insert(sample_area.end(), block.begin(), block.end());
  }
  return BuildKwzFile(options.version, SerialiseSongData(song, options.version), sample_area);
}

}  // namespace unkwz
