// SPDX-License-Identifier: Zlib
#include "container/parser.h"

#include <bit>
#include <cmath>

#include "core/heap.h"
#include "container/song_records.h"
#include "container/unpack.h"

namespace unkwz {
namespace {
// ---- the container ----------------------------------------------------------

struct ContainerInfo {
  uint8_t version;
  uint32_t header_size;         // H
  uint32_t unpacked_size;       // U
  uint32_t stored_packed_size;  // P as stored, version 5 only
};

// Reads the container header through the view on the file.
Status ReadContainerHeader(InputView &file, ContainerInfo &info) {
  UNKWZ_RETURN_IF(!IsKwzSignature(file.data, file.length), Status::kNotKwz);
  SeekTo(file, 3);
  info.version = ReadU8(file);
  info.header_size = ContainerHeaderSize(info.version);
  // The magic is there but the sizes are cut off: a damaged file, not a
  // foreign one.
  UNKWZ_RETURN_IF(!HasBytes(file, info.header_size - 4), Status::kCorrupt);
  info.unpacked_size = ReadU32(file);
  info.stored_packed_size = info.version >= 5 ? ReadU32(file) : 0;
  UNKWZ_RETURN_IF(info.unpacked_size > kMaxUnpackedSize, Status::kCorrupt);
  return Status::kOk;
}

// Unpacks the bytes from H to the end of the file into a new zero-filled
// buffer of U bytes, owned by the caller on success. *sample_area_offset
// becomes H + P.
Status UnpackFileSongData(DecodeContext &ctx, const ContainerInfo &info, uint8_t **song_data,
                          uint32_t *sample_area_offset) {
  UNKWZ_RETURN_IF(!ChargeAllocation(ctx, info.unpacked_size), Status::kNoMemory);
  InputView &file = ctx.input;
  uint8_t *buffer = static_cast<uint8_t *>(AllocZeroed(info.unpacked_size));
  UNKWZ_RETURN_IF(buffer == nullptr, Status::kNoMemory);
  SeekTo(file, info.header_size);
  const ByteView packed = TakeBlock(file, BytesLeft(file));
  const UnpackResult unpacked = UnpackSongData(packed, buffer, info.unpacked_size);
  Status status = unpacked.status;
  if (status == Status::kOk && info.version >= 5 && unpacked.consumed != info.stored_packed_size) {
    status = Status::kCorrupt;
  }
  if (status != Status::kOk) {
    HeapFree(buffer);
    return status;
  }
  *song_data = buffer;
  *sample_area_offset = info.header_size + unpacked.consumed;  // P <= file length - H
  return Status::kOk;
}

// Container, unpacking and song records, read through `file`; *song is
// whatever was built, for the caller to keep or release. Reads past the end
// of the song data count as overruns of the file.
Status ReadSongFromFile(DecodeContext &ctx, Song **song, uint32_t *sample_area_offset) {
  InputView &file = ctx.input;
  ContainerInfo info{};
  UNKWZ_FORWARD_IF_ERROR(ReadContainerHeader(file, info));
  uint8_t *song_data = nullptr;
  UNKWZ_FORWARD_IF_ERROR(UnpackFileSongData(ctx, info, &song_data, sample_area_offset));
  *song = NewSong();
  Status status = Status::kNoMemory;
  if (*song != nullptr) {
    InputView data = MakeInputView(song_data, info.unpacked_size);
    status = ReadSongData(data, **song, info.version, *sample_area_offset);
    if (data.overrun) file.overrun = true;
  }
  HeapFree(song_data);
  return status;
}

// ---- the song data ----------------------------------------------------------

bool HasFileNames(uint8_t version) { return version >= 5; }

// `count` little-endian u16 values into a zero-filled table; values cut off
// by the end of the song data keep their missing bytes as zeros.
void ReadU16Table(InputView &data, uint16_t *table, uint32_t count) {
  InputView stored = TakeView(data, 2 * count);
  for (uint32_t i = 0; i < count && !AtEnd(stored); ++i) table[i] = ReadU16(stored);
}

Status ReadTracks(InputView &data, Song &song) {
  for (uint32_t t = 0; t < song.header.num_tracks; ++t) {
    uint32_t length = ReadU32(data);
    // A block of 2^31 bytes or more can never be allocated, so the track and
    // with it the decode fail, whatever the data holds.
    UNKWZ_RETURN_IF(length > kMaxAllocation, Status::kNoMemory);
    // A track running past the end of the song data would be zero-filled up
    // to its stored length. Its first (bytes left + 1) bytes give the same
    // cells: the one zero byte completes a command cut after its id as the
    // fill would, and the end of the bytes ends the track as the fill's 0
    // header would. So a hostile length cannot make a tiny file allocate
    // gigabytes, and the bound stays below 2^31 since U does.
    if (!HasBytes(data, length)) length = BytesLeft(data) + 1;
    uint8_t *bytes = ReadNewBlock(data, length);
    UNKWZ_RETURN_IF(bytes == nullptr, Status::kNoMemory);
    song.track_data[t] = TrackData{bytes, length};
  }
  return Status::kOk;
}

void ReadInstruments(InputView &data, Song &song, uint8_t version) {
  for (uint32_t i = 0; i < song.header.num_instruments; ++i) {
    InstrumentRecord &instrument = song.instruments[i];
    instrument.name = ReadString(data);
    if (HasFileNames(version)) instrument.file_name = ReadString(data);
    uint8_t record[kInstrumentRecordSize];
    ReadBytes(data, record, kInstrumentRecordSize);  // a cut record reads as zeros
    DecodeInstrumentRecord(record, instrument);
  }
}

// Versions 0 to 4 store the rates of IT songs with linear slides in 1/128
// semitones relative to 8363 Hz at -1408; this gives the rate in Hz as
// 8363 * 2^((v + 1408) / 1536). The single-precision step and its constant
// are what the files were made with, so they fix the exact integer rates.
uint32_t RateFromLinearFrequency(uint32_t stored) {
  const int32_t t = static_cast<int32_t>(stored + 1408u);  // signed 32-bit sum, wrapping
  const float semitone_step = std::bit_cast<float>(0x39EC9820u);  // ln 2 / 1536 in single precision
  const float x = static_cast<float>(t) * semitone_step;
  const double z = std::exp(static_cast<double>(x)) * 8363.0;
  if (z >= 2147483648.0) return 0x80000000u;
  return static_cast<uint32_t>(z);  // truncated toward zero; z is never negative
}

// The stored blocks follow one another from the start of the sample data
// area, so each offset is the sum of the sizes before it. The sum is kept
// in 64 bits (65535 samples of at most 2^34 bytes cannot wrap it) and a
// data_offset past 32 bits saturates at 0xFFFFFFFF, which lies at or past
// the end of any file, rather than wrapping into a wrong offset inside it.
void ReadSamples(InputView &data, Song &song, uint8_t version, uint32_t sample_area_offset) {
  constexpr uint32_t kItLinear = SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES;
  const bool convert_rates = version < 5 && (song.header.flags & kItLinear) == kItLinear;
  uint64_t offset = sample_area_offset;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    SampleRecord &sample = song.samples[s];
    sample.name = ReadString(data);
    if (HasFileNames(version)) sample.file_name = ReadString(data);
    uint8_t record[kSampleRecordSize];
    ReadBytes(data, record, kSampleRecordSize);  // a cut record reads as zeros
    DecodeSampleRecord(record, sample);
    if ((sample.flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS) {
      sample.shared_header_source = static_cast<int16_t>(ReadU16(data));
    }
    if (convert_rates) sample.frequency = RateFromLinearFrequency(sample.frequency);
    if (sample.compressed_size < 0) continue;  // shares earlier data, stores nothing
    sample.data_offset = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
    offset += sample.compressed_size != 0
                  ? static_cast<uint64_t>(sample.compressed_size)
                  : static_cast<uint64_t>(sample.length) * RawBytesPerFrame(sample.flags);
  }
}

// A chunk for a slot replaces any earlier one. A chunk cut off by the end
// of the song data keeps the bytes that are there, with that count as its
// length, since writers copy `length` bytes from `data`. No memory for the
// copy leaves the slot empty (length 0 too, for the same reason); that is
// not a failure.
void KeepPluginChunk(PluginChunk &chunk, ByteView bytes) {
  HeapFree(chunk.data);
  chunk.data = static_cast<uint8_t *>(DuplicateBlock(bytes.data, bytes.size));
  chunk.length = chunk.data != nullptr ? bytes.size : 0;
}

Status ReadPluginData(InputView &data, Song &song) {
  if (ReadU8(data) != 0) {
    song.channel_plugins = ReadNewBlock(data, 4u * song.header.num_channels);
    UNKWZ_RETURN_IF(song.channel_plugins == nullptr, Status::kNoMemory);
  }
  while (!AtEnd(data)) {
    const uint8_t slot_number = ReadU8(data);
    if (slot_number == 0) break;
    const uint32_t size = ReadU32(data);
    // Slot numbers 1 to 32 are slots 0 to 31; higher ones are passed over.
    if (slot_number <= kPluginSlots) KeepPluginChunk(song.plugin_chunks[slot_number - 1], PeekBlock(data, size));
    // A chunk cut off by the end leaves the cursor after its size, so
    // what follows is read as the next slot number.
    if (HasBytes(data, size)) {
      SkipBytes(data, size);
    } else {
      data.overrun = true;
    }
  }
  return Status::kOk;
}
}  // namespace

Status ReadSongData(InputView &data, Song &song, uint8_t version, uint32_t sample_area_offset) {
  song.name = ReadString(data);
  song.message = ReadString(data);
  uint8_t header[kSongHeaderSize];
  ReadBytes(data, header, kSongHeaderSize);  // a cut header reads as zeros, giving empty tables
  DecodeSongHeader(header, song.header);
  UNKWZ_FORWARD_IF_ERROR(AllocSongTables(song));

  const SongHeader &h = song.header;
  // Writers index every order, so the list keeps all num_orders entries.
  song.order_list = ReadNewBlock(data, h.num_orders);
  UNKWZ_RETURN_IF(song.order_list == nullptr, Status::kNoMemory);
  ReadU16Table(data, song.pattern_tracks, static_cast<uint32_t>(h.num_patterns) * h.num_channels);
  ReadU16Table(data, song.pattern_rows, h.num_patterns);
  UNKWZ_FORWARD_IF_ERROR(ReadTracks(data, song));
  ReadInstruments(data, song, version);
  ReadSamples(data, song, version, sample_area_offset);
  if (h.flags & SONG_FLAG_PLUGINS) UNKWZ_FORWARD_IF_ERROR(ReadPluginData(data, song));
  return Status::kOk;
}

Status ParseSongRecords(DecodeContext &ctx, Song **song_out, uint32_t *sample_area_offset) {
  const InputView entry = ctx.input;
  Song *song = nullptr;
  const Status status = ReadSongFromFile(ctx, &song, sample_area_offset);
  if (status != Status::kOk) {
    FreeSong(song);
    ctx.input = entry;
    return status;
  }
  *song_out = song;
  return Status::kOk;
}

}  // namespace unkwz
