// SPDX-License-Identifier: Zlib
// Reads the sample data area: the stored blocks of all samples, back to back
// in table order, become one buffer of signed values per channel: one byte a
// value for 8-bit data, 16 bits for 16-bit data.
#include "samples/loader.h"

#include <bit>
#include <cstring>

#include "core/heap.h"
#include "samples/codecs.h"
#include "samples/mpeg_audio.h"
#include "samples/stereo_split.h"

namespace unkwz {
namespace {

// Stands in for a channel when samples are skipped; only its presence counts,
// so it is never read and never sized to the sample.
constexpr uint32_t kPlaceholderBytes = 2;

bool IsCompressed(const SampleRecord &sample) { return (sample.flags & SMP_FLAGS_COMPRESSED) != 0; }
bool IsStereo(const SampleRecord &sample) { return (sample.flags & SMP_FLAG_STEREO) != 0; }

// A compressed stereo block holds both channels, decoded into one buffer.
// 64 bits: twice a 32-bit length must not wrap past the size limit.
uint64_t ValuesPerBlock(const SampleRecord &sample) {
  const uint64_t length = sample.length;
  return IsCompressed(sample) && IsStereo(sample) ? 2 * length : length;
}

// Whether whoever fills a new buffer writes every value of it.
enum class Filling { kPartly, kWhole };

// Lossless 8-bit data is held one byte a value from the start. The lossy
// decoders give 16-bit values whatever the sample's width; those of an 8-bit
// sample become bytes once every sample is loaded (NarrowLossy8BitData).
bool HoldsBytes(const SampleRecord &sample) { return (sample.flags & (SMP_FLAG_16BIT | SMP_FLAG_LOSSY)) == 0; }

// A buffer of `values` values of `value_bytes` each, or a placeholder in skip
// mode. The size limit holds in both modes, so skipping the samples cannot
// accept a file that decoding them would refuse; it is taken on the 16-bit
// size whatever the values are held as, so the files refused stay the same.
// A buffer that its filler writes only in part starts zeroed; one it writes
// whole is not zeroed first, which would be a second pass over the largest
// blocks of the decode.
void *NewChannelBuffer(DecodeContext &ctx, uint64_t values, uint32_t value_bytes,
                       Filling filling = Filling::kPartly) {
  if (2 * values > kMaxAllocation) {
    ChargeAllocation(ctx, 2 * values);  // refused, and recorded as such
    return nullptr;
  }
  const uint64_t bytes = value_bytes * values;
  if (!ChargeAllocation(ctx, ctx.skip_samples ? kPlaceholderBytes : bytes)) return nullptr;
  if (ctx.skip_samples) return AllocZeroed(kPlaceholderBytes);
  const uint32_t size = static_cast<uint32_t>(bytes);
  return filling == Filling::kWhole ? HeapAlloc(size) : AllocZeroed(size);
}

// The codings whose readers write every value: raw data (a short read gives
// zeros) and the delta and prediction codes (exactly n values). The lossy
// paths leave what they do not decode as it was.
Filling FillingOf(const SampleRecord &sample) {
  return (sample.flags & (SMP_FLAG_LOSSY | SMP_FLAG_OTHER_CODEC)) == 0 ? Filling::kWhole : Filling::kPartly;
}

void ReadRaw16(InputView &area, int16_t *out, uint32_t length) {
  ReadBytes(area, out, 2 * length);  // a short read leaves the missing values 0
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t k = 0; k < length; ++k) {
      const uint16_t stored = static_cast<uint16_t>(out[k]);
      out[k] = static_cast<int16_t>(static_cast<uint16_t>((stored >> 8) | (stored << 8)));
    }
  }
}

// Same bytes and cursor movement as one ReadU8 per value: the values past the
// end of the input stay 0.
void ReadRaw8(InputView &area, int8_t *out, uint32_t length) {
  const ByteView bytes = TakeBlock(area, length);
  if (bytes.size != 0) std::memcpy(out, bytes.data, bytes.size);
  std::memset(out + bytes.size, 0, static_cast<size_t>(length - bytes.size));
}

// What the lossy paths keep from one sample to the next, made when the
// first sample that needs it is met: the Vorbis header cache with the count
// of header work, and one MPEG decoder.
struct SampleDecoders {
  bool decode_mpeg;                   // false: MPEG samples stay silent
  const Mpg123Library *mpeg_library;  // none: the process's, loaded when the first MPEG sample needs it
  VorbisHeaderCache *vorbis;
  MpegDecoder *mpeg;
};

// The codecs read from the block start to the end of the input (the stored
// size only moves the cursor); the Vorbis path gets the block itself and the
// header bytes it shares with another sample. The MPEG path gets the block.
Status DecodeBlock(DecodeContext &ctx, const Song &song, uint32_t index, void *buffer, uint32_t n,
                   SampleDecoders &decoders) {
  InputView &area = ctx.input;
  const SampleRecord &sample = song.samples[index];
  const ByteView rest = RemainingBytes(area);
  const ByteView block = TakeBlock(area, static_cast<uint32_t>(sample.compressed_size));
  const bool sixteen_bit = (sample.flags & SMP_FLAG_16BIT) != 0;
  int16_t *out = static_cast<int16_t *>(buffer);  // as the 16-bit and lossy paths hold them
  int8_t *bytes = static_cast<int8_t *>(buffer);  // as the 8-bit codes hold them
  switch (ClassifySample(sample, rest)) {
    case SampleStorage::kVorbis:
    case SampleStorage::kVorbisSharedHeaders:
      if (decoders.vorbis == nullptr) decoders.vorbis = NewVorbisHeaderCache(area.length);
      UNKWZ_RETURN_IF(decoders.vorbis == nullptr, Status::kNoMemory);
      // Header work past what the file's size allows fails the decode.
      if (!DecodeVorbisSample(SharedHeaderBytes(area, song, index), block, out, n, decoders.vorbis)) {
        ctx.refusal = Refusal::kTooMuchWork;
        return Status::kNoMemory;
      }
      break;
    case SampleStorage::kMpeg:
      if (!decoders.decode_mpeg) {
        DecodeMpegSample(block, out, n);
        break;
      }
      if (decoders.mpeg == nullptr) {
        // Where libmpg123 cannot be loaded the decoder answers that, and
        // the samples stay silent.
        decoders.mpeg = NewMpegDecoder(decoders.mpeg_library != nullptr ? decoders.mpeg_library : Mpg123());
      }
      UNKWZ_RETURN_IF(decoders.mpeg == nullptr, Status::kNoMemory);
      DecodeMpegBlock(*decoders.mpeg, block, out, n, IsStereo(sample) ? 2 : 1);
      break;
    case SampleStorage::kDelta:
      if (sixteen_bit) {
        DecodeDelta16(rest, out, n);
      } else {
        DecodeDelta8(rest, bytes, n);
      }
      break;
    case SampleStorage::kPrediction:
      if (sixteen_bit) {
        DecodePredict16(rest, out, n);
      } else {
        DecodePredict8(rest, bytes, n);
      }
      break;
    default: break;  // SMP_FLAG_OTHER_CODEC alone: a kind we do not decode stays silent
  }
  return Status::kOk;
}

// One stored block at the cursor (one channel of a raw sample, all channels
// of a compressed one) into a new buffer, its values held as the record
// says, at *buffer; none when it cannot be allocated.
Status ReadSampleData(DecodeContext &ctx, const Song &song, uint32_t index, SampleDecoders &decoders,
                      void **buffer) {
  const SampleRecord &sample = song.samples[index];
  const uint64_t values = ValuesPerBlock(sample);
  *buffer = NewChannelBuffer(ctx, values, HeldValueBytes(sample), FillingOf(sample));
  UNKWZ_RETURN_IF(*buffer == nullptr, Status::kNoMemory);
  if (ctx.skip_samples) return Status::kOk;  // skipping reads nothing
  if (IsCompressed(sample)) {
    return DecodeBlock(ctx, song, index, *buffer, static_cast<uint32_t>(values), decoders);  // below 2^30
  }
  if (sample.flags & SMP_FLAG_16BIT) {
    ReadRaw16(ctx.input, static_cast<int16_t *>(*buffer), sample.length);
  } else {
    ReadRaw8(ctx.input, static_cast<int8_t *>(*buffer), sample.length);
  }
  return Status::kOk;
}

// A sample that stores nothing and plays the data of an earlier sample gets
// its own copies, of its own length. Where the source is shorter, the rest of
// the copy is silence, so nothing past the source's buffer is read. The copy
// holds its values as the source does: the values stay what they were, and
// the writers read either kind at either width.
Status CopySharedData(DecodeContext &ctx, Song &song, uint32_t index) {
  SampleRecord &sample = song.samples[index];
  const int64_t source_index = static_cast<int64_t>(index) + sample.compressed_size;
  if (source_index < 0 || source_index >= song.header.num_samples) return Status::kOk;
  const SampleRecord &source = song.samples[source_index];
  const uint32_t shared = sample.length < source.length ? sample.length : source.length;
  sample.byte_values = source.byte_values;
  const uint32_t value_bytes = HeldValueBytes(source);
  for (uint32_t channel = 0; channel < 2 && source.channel_buffers[channel] != nullptr; ++channel) {
    void *copy = NewChannelBuffer(ctx, sample.length, value_bytes);
    UNKWZ_RETURN_IF(copy == nullptr, Status::kNoMemory);
    sample.channel_buffers[channel] = copy;
    if (!ctx.skip_samples) {
      std::memcpy(copy, source.channel_buffers[channel], static_cast<size_t>(shared) * value_bytes);
    }
  }
  return Status::kOk;
}

// Channel 0 holds both channels of a compressed stereo block: the lossy
// decoders interleave them by frame, the lossless codes store channel 0's
// values first.
Status SplitCompressedStereo(DecodeContext &ctx, SampleRecord &sample) {
  const uint32_t length = sample.length;
  // Both ways of splitting below write every value of it.
  const uint32_t value_bytes = HeldValueBytes(sample);
  void *right = NewChannelBuffer(ctx, length, value_bytes, Filling::kWhole);
  UNKWZ_RETURN_IF(right == nullptr, Status::kNoMemory);
  sample.channel_buffers[1] = right;
  if (ctx.skip_samples) return Status::kOk;
  void *both = sample.channel_buffers[0];
  const size_t channel_bytes = static_cast<size_t>(length) * value_bytes;
  if (sample.flags & SMP_FLAG_LOSSY) {
    DeinterleaveStereo(static_cast<int16_t *>(both), static_cast<int16_t *>(right), length);
  } else {
    std::memcpy(right, static_cast<const uint8_t *>(both) + channel_bytes, channel_bytes);
  }
  // A failed shrink keeps the larger block, which is still a valid buffer.
  void *shrunk = HeapRealloc(both, channel_bytes);
  if (shrunk != nullptr) sample.channel_buffers[0] = shrunk;
  return Status::kOk;
}

// Loop points past the end are pulled back to it; a loop that is then empty
// is switched off.
void ClampLoops(SampleRecord &sample) {
  if (sample.loop_end > sample.length) sample.loop_end = sample.length;
  if (sample.loop_start >= sample.loop_end) {
    sample.flags &= static_cast<uint16_t>(~(SMP_FLAG_LOOP | SMP_FLAG_PINGPONG));
  }
  if (sample.sustain_end > sample.length) sample.sustain_end = sample.length;
  if (sample.sustain_start >= sample.sustain_end) {
    sample.flags &= static_cast<uint16_t>(~(SMP_FLAG_SUSTAIN | SMP_FLAG_SUSTAIN_PINGPONG));
  }
}

// Reads the stored block(s) of one sample that has data of its own. Sets
// `clamp` to false for the one case whose loop points stay as stored.
Status LoadStoredSample(DecodeContext &ctx, Song &song, uint32_t index, bool &clamp, SampleDecoders &decoders) {
  SampleRecord &sample = song.samples[index];
  sample.byte_values = HoldsBytes(sample);
  UNKWZ_FORWARD_IF_ERROR(ReadSampleData(ctx, song, index, decoders, &sample.channel_buffers[0]));
  if (!IsStereo(sample)) return Status::kOk;
  if (IsCompressed(sample)) return SplitCompressedStereo(ctx, sample);
  // Raw stereo cut right after channel 0 is kept as a mono sample, loop
  // points untouched, as it was written.
  if (AtEnd(ctx.input)) {
    clamp = false;
    return Status::kOk;
  }
  return ReadSampleData(ctx, song, index, decoders, &sample.channel_buffers[1]);
}

}  // namespace

SampleStorage ClassifySample(const SampleRecord &sample, ByteView from_block) {
  if (sample.length == 0) return SampleStorage::kEmpty;
  if (sample.compressed_size < 0) return SampleStorage::kShared;
  const uint16_t flags = sample.flags;
  if (flags & SMP_FLAG_LOSSY) {
    const bool ogg = from_block.size >= 4 && std::memcmp(from_block.data, "OggS", 4) == 0;
    if (!ogg) return SampleStorage::kMpeg;
    return (flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS ? SampleStorage::kVorbisSharedHeaders
                                                                        : SampleStorage::kVorbis;
  }
  if (flags & SMP_FLAG_DELTA) return SampleStorage::kDelta;
  if (flags & SMP_FLAG_PREDICTION) return SampleStorage::kPrediction;
  if (flags & SMP_FLAG_OTHER_CODEC) return SampleStorage::kOther;
  return SampleStorage::kRaw;
}

ByteView SharedHeaderBytes(const InputView &file, const Song &song, uint32_t index) {
  const SampleRecord &sample = song.samples[index];
  if ((sample.flags & SMP_FLAG_PREDICTION) == 0) return ByteView{nullptr, 0};
  const int64_t source = static_cast<int64_t>(index) + sample.shared_header_source;
  if (source < 0 || source >= song.header.num_samples) return ByteView{nullptr, 0};
  InputView from_start = MakeInputView(file.data, file.length);
  SeekTo(from_start, song.samples[source].data_offset);
  return TakeBlock(from_start, sample.shared_header_length);
}

// In place, in increasing order: step k writes only slot k of `both`, and
// reads slots 2k and 2k + 1, which no earlier step has written.
void DeinterleaveStereo(int16_t *both, int16_t *right, uint32_t length) {
  for (uint32_t k = 0; k < length; ++k) {
    right[k] = both[2 * k + 1];
    both[k] = both[2 * k];
  }
}

namespace {
Status LoadEverySample(DecodeContext &ctx, Song &song, SampleDecoders &decoders) {
  for (uint32_t index = 0; index < song.header.num_samples; ++index) {
    SampleRecord &sample = song.samples[index];
    if (sample.length == 0) continue;  // no data, loop points as stored
    bool clamp = true;
    if (sample.compressed_size < 0) {
      UNKWZ_FORWARD_IF_ERROR(CopySharedData(ctx, song, index));
    } else {
      UNKWZ_FORWARD_IF_ERROR(LoadStoredSample(ctx, song, index, clamp, decoders));
    }
    if (clamp) ClampLoops(sample);
  }
  return Status::kOk;
}

// The high bytes of `length` 16-bit values, in place and in increasing
// order: byte k is written after bytes 2k and 2k + 1 are read, and no later
// step reads below 2k + 2.
void NarrowToHighBytes(void *buffer, uint32_t length) {
  uint8_t *bytes = static_cast<uint8_t *>(buffer);
  for (uint32_t k = 0; k < length; ++k) {
    int16_t value;
    std::memcpy(&value, bytes + 2 * static_cast<size_t>(k), 2);
    bytes[k] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
  }
}

// Lossy data of an 8-bit sample is decoded as 16-bit values, and all that
// is ever written of them is the high byte, so once every sample is loaded
// it is kept as those bytes, halving its buffers. Not where a 16-bit sample
// plays the data (directly, or through copies of copies): it writes the low
// bytes as well. `wide` is one flag per sample, zeroed.
void NarrowLossy8BitData(Song &song, uint8_t *wide) {
  const uint32_t count = song.header.num_samples;
  // A copy comes after its source, so walking back reaches every source of
  // a wide copy after the copy itself.
  for (uint32_t index = count; index-- > 0;) {
    const SampleRecord &sample = song.samples[index];
    if ((sample.flags & SMP_FLAG_16BIT) != 0) wide[index] = 1;
    if (sample.length == 0 || sample.compressed_size >= 0 || !wide[index]) continue;
    const int64_t source = static_cast<int64_t>(index) + sample.compressed_size;
    if (source >= 0) wide[source] = 1;
  }
  for (uint32_t index = 0; index < count; ++index) {
    SampleRecord &sample = song.samples[index];
    if (wide[index] || sample.byte_values || sample.channel_buffers[0] == nullptr) continue;
    for (void *&buffer : sample.channel_buffers) {
      if (buffer == nullptr) continue;
      NarrowToHighBytes(buffer, sample.length);
      // A failed shrink keeps the larger block, which still holds the bytes.
      void *shrunk = HeapRealloc(buffer, sample.length);
      if (shrunk != nullptr) buffer = shrunk;
    }
    sample.byte_values = true;
  }
}

bool HasWide8BitData(const Song &song) {
  for (uint32_t index = 0; index < song.header.num_samples; ++index) {
    const SampleRecord &sample = song.samples[index];
    if (!sample.byte_values && (sample.flags & SMP_FLAG_16BIT) == 0 && sample.channel_buffers[0] != nullptr) return true;
  }
  return false;
}

Status NarrowLossy8BitSamples(DecodeContext &ctx, Song &song) {
  const uint32_t count = song.header.num_samples;
  if (ctx.skip_samples || !HasWide8BitData(song)) return Status::kOk;  // placeholders hold nothing
  UNKWZ_RETURN_IF(!ChargeAllocation(ctx, count), Status::kNoMemory);
  uint8_t *wide = static_cast<uint8_t *>(AllocZeroed(count));
  UNKWZ_RETURN_IF(wide == nullptr, Status::kNoMemory);
  NarrowLossy8BitData(song, wide);
  HeapFree(wide);
  return Status::kOk;
}

// The decoders live for the whole load and go with it.
Status LoadWith(DecodeContext &ctx, Song &song, SampleDecoders decoders) {
  const Status status = LoadEverySample(ctx, song, decoders);
  FreeVorbisHeaderCache(decoders.vorbis);
  FreeMpegDecoder(decoders.mpeg);
  UNKWZ_FORWARD_IF_ERROR(status);
  return NarrowLossy8BitSamples(ctx, song);
}
}  // namespace

Status LoadSamples(DecodeContext &ctx, Song &song) {
  return LoadWith(ctx, song, SampleDecoders{ctx.decode_mpeg, nullptr, nullptr, nullptr});
}

Status LoadSamplesWith(DecodeContext &ctx, Song &song, const Mpg123Library *mpeg_library) {
  return LoadWith(ctx, song, SampleDecoders{mpeg_library != nullptr, mpeg_library, nullptr, nullptr});
}

}  // namespace unkwz
