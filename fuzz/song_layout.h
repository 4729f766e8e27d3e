// SPDX-License-Identifier: Zlib
// Where things are in unpacked KWZ song data, found by walking it the way the
// parser reads it (texts end at a 0 byte or the end; values past the end are
// zero). The structure-aware mutator uses it to aim at counts, records and
// track events; the whole-file target uses it to estimate what a file may
// legitimately make the decoder allocate and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace unkwz {
// The container: header fields and the three pieces of a KWZ file.
struct KwzParts {
  uint8_t version;
  uint32_t unpacked_size;         // U
  std::vector<uint8_t> song_data;  // unpacked, U bytes
  uint32_t packed_consumed;        // P as the unpacker counted it
  std::vector<uint8_t> sample_area;
};

// Unpacks a KWZ file into its pieces; false when it is no KWZ file, U is
// above `max_unpacked` or the song data does not unpack.
bool SplitKwzFile(const uint8_t *file, size_t size, uint32_t max_unpacked, KwzParts *parts);

struct TrackSpan {
  size_t length_offset;  // of the u32 byte count
  uint32_t stored_length;  // L as stored
  uint32_t present;        // bytes of it inside the song data
};

struct SampleSpan {
  size_t record_offset;  // of the 41-byte record
  bool has_header_source;  // the u16 shared-header source follows the record
};

struct SongLayout {
  size_t header_offset;  // of the 422-byte song header
  uint8_t channels;
  uint16_t orders, patterns, tracks, instruments, samples;
  uint32_t flags;
  size_t orders_offset;
  size_t pattern_tracks_offset;
  size_t pattern_rows_offset;
  std::vector<TrackSpan> track_spans;
  std::vector<size_t> instrument_records;  // offsets of the 826-byte records
  std::vector<SampleSpan> sample_spans;
  size_t plugins_offset;  // where plugin data would start
};

SongLayout WalkSongData(const uint8_t *data, size_t size, uint8_t version);

// Offsets of the song header fields.
namespace song_header {
constexpr size_t kChannels = 0, kOrders = 1, kRestart = 3, kPatterns = 5, kTracks = 7, kInstruments = 9,
                 kSamples = 11, kSpeed = 13, kTempo = 14, kFlags = 15, kGlobalVolume = 19, kPanSeparation = 20,
                 kMixVolume = 21, kChannelVolume = 22, kChannelPan = 86, kSfxMacros = 150, kFixedMacros = 166;
}  // namespace song_header

// Offsets of sample record fields.
namespace sample_record {
constexpr size_t kFrequency = 0, kTranspose = 4, kVolume = 5, kPanning = 6, kLength = 8, kLoopStart = 12,
                 kLoopEnd = 16, kFlags = 20, kGlobalVolume = 26, kSustainStart = 27, kSustainEnd = 31,
                 kCompressedSize = 35, kSharedHeaderLength = 39;
}  // namespace sample_record

// What decoding a file may legitimately cost: memory proportional to the
// song data, the tables its counts size, the track bytes that are really
// there and the sample buffers; output proportional to patterns, records
// and sample data. Both are generous upper bounds.
struct DecodeDemand {
  uint64_t memory;
  uint64_t output;
  // Pattern cells the writer looks up: IT writes an empty row as one byte
  // whatever its channel count, so the work of a song of long empty
  // patterns follows its cells, not its output.
  uint64_t cells;
};

// A file whose unpacked size alone is above `budget` is not unpacked: its
// demand is that size. Files that are no KWZ file or do not unpack cost the
// song-data buffer at most.
DecodeDemand EstimateDecodeDemand(const uint8_t *file, size_t size, uint32_t flags, uint64_t budget);

}  // namespace unkwz
