// SPDX-License-Identifier: Zlib
// What the module readers share: a song being read, held in growable tables,
// turned into the song model at the end; the grid of cells of each pattern
// turned into tracks through the command table read backwards, equal tracks
// stored once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/command_table.h"
#include "container/song.h"
#include "container/track.h"
#include "core/input_view.h"
#include "pack/readers/module_reader.h"
#include "pack/text_format.h"

namespace unkwz {
struct DraftSample {
  SampleRecord record{};
  std::string name, file_name;
  std::vector<int16_t> channels[2];  // channel 1 empty for mono
  // An earlier sample (its index) whose header points at the same data in
  // the same way: this one holds no values and shares that one's.
  int32_t shares = -1;
};

struct DraftInstrument {
  InstrumentRecord record{};
  std::string name, file_name;
};

// One pattern as a grid of cells in the writer's numbering.
struct DraftPattern {
  uint32_t rows = 0;
  std::vector<TrackCell> cells;  // rows x channels, row by row; none: every cell empty
};

// The most pattern cells a song may have here: far more than trackers
// make (256 patterns of 256 rows of 64 channels is 4M), few enough that a
// small hostile file cannot make the reader hold gigabytes. And no more
// than 64 a byte of the file (plus some): every format spends at least a
// byte on a row of 64 channels (IT), the others a byte or more on a cell.
constexpr uint64_t kMaxPatternCells = 1u << 23;
inline uint64_t PatternCellBudget(uint32_t file_size) {
  const uint64_t by_size = 64 * static_cast<uint64_t>(file_size) + 65536;
  return by_size < kMaxPatternCells ? by_size : kMaxPatternCells;
}

// The most sample values a file may decode in all: eight a byte, the most
// any sample coding packs (IT's compression at one bit a value; plain PCM
// is one a byte or fewer), and some room for small files. Samples whose
// headers point at the same data share one decode and count once; headers
// pointing at overlapping data in different ways count each time, so a
// small file cannot make gigabytes of values.
inline uint64_t SampleValueBudget(uint32_t file_size) { return 8 * static_cast<uint64_t>(file_size) + 65536; }

// What packing holds of each sample value at once: the reader's copy, the
// song's and a packed block of at most the same size.
constexpr uint64_t kHeldBytesPerValue = 3 * sizeof(int16_t);

struct SongDraft {
  SongHeader header{};
  std::string name, message;
  std::vector<uint8_t> orders;
  std::vector<DraftPattern> patterns;  // its channel count is header.num_channels
  std::vector<DraftInstrument> instruments;
  std::vector<DraftSample> samples;
  std::vector<uint8_t> plugin_slots[kPluginSlots];
  bool plugin_slot_used[kPluginSlots] = {};
  std::vector<uint8_t> channel_plugins;
  bool has_channel_plugins = false;
  // Tracks given by the format itself (MTM), used instead of the grids.
  bool own_tracks = false;
  std::vector<std::vector<TrackCell>> tracks;  // each 64 cells
  std::vector<uint16_t> pattern_tracks;
  std::vector<uint16_t> pattern_rows;
  uint64_t cells = 0;          // pattern cells allocated so far
  uint64_t cell_budget = kMaxPatternCells;
  bool too_many_cells = false;  // a grid was refused: BuildSong fails
  TrackCell scratch{};          // where the cells of a refused grid go
  uint64_t value_budget = 0;    // sample values the file may still decode
  uint64_t values_decoded = 0;
  uint64_t memory_limit = 0;    // ReadLimits::memory_limit
  uint64_t held_bytes = 0;      // counted against it
  std::string failure;          // why the song cannot be read, once something was refused
};

// A draft for a file of `size` bytes under `limits`.
void StartDraft(SongDraft &draft, uint32_t size, const ReadLimits &limits);

// Claims `values` sample values about to be decoded; false (with the draft's
// failure set) when the file's budget or the memory limit does not allow
// them, and then nothing may be decoded.
bool TakeSampleValues(SongDraft &draft, uint64_t values, uint32_t sample_number);

// The end of every reader: the song built from the draft, or the draft's
// failure.
ModuleReadResult FinishRead(SongDraft &draft, ModuleReadResult &result);

// Adds a pattern of `rows` rows; with `with_cells`, a grid for the draft's
// channel count, all empty (refused past kMaxPatternCells).
DraftPattern &AddPattern(SongDraft &draft, uint32_t rows, bool with_cells = true);
inline TrackCell &CellAt(SongDraft &draft, DraftPattern &pattern, uint32_t row, uint32_t channel) {
  if (pattern.cells.empty()) return draft.scratch = TrackCell{};
  return pattern.cells[static_cast<size_t>(row) * draft.header.num_channels + channel];
}

// Builds the Song: tracks from the grids (or the own tracks), texts, tables,
// sample buffers. Cells that the command table cannot make exactly are
// counted in the report.
Song *BuildSong(SongDraft &draft, ReadReport &report);

// A fixed-width text field: up to the first 0 byte, since a KWZ text ends
// there and the writers copy a field up to its text's end. A field with
// anything but zeros after that byte is counted in the report, `what`
// naming it ("sample 3 name").
std::string FieldText(ByteView field, ReadReport &report, const std::string &what);
std::string ReadField(InputView &view, uint32_t width, ReadReport &report, const std::string &what);

// Bytes after the end of what a reader reads: zeros are padding (a note);
// anything else may be data that another reading takes for more of the song
// (patterns, samples), so it is a drop.
void ReportTrailingBytes(const InputView &file, const char *where, ReadReport &report);

// The drop line of the report's cut texts, if any (ReadModuleAs adds it).
void ReportCutTexts(ReadReport &report);


// The largest number of sample frames a reader accepts for one sample; more
// than the sample loader can hold.
constexpr uint32_t kMaxSampleFrames = 0x3FFFFFFF / 2;

// The most rows a pattern may have here (trackers stop at 256 or 1024).
constexpr uint32_t kMaxPatternRows = 1024;

// Pans: the module's 0..64 scale and the song's 0..255, inverted the way the
// IT writer divides (x * 64 / 255).
int16_t PanFrom64(uint32_t pan64);

ModuleReadResult Failure(const std::string &error);

// PCM sample data, one channel after the other: splits `bytes` into the
// sample's channels (its length and stereo flag set), 8-bit values into the high byte.
// A sample whose data is cut short by the end of the file keeps the frames
// that are there: false then, with the length cut.
bool DecodePcm(ByteView bytes, DraftSample &sample, bool sixteen_bit, bool is_unsigned, bool delta);



// ModPlug's 4-bit ADPCM of 8-bit samples: a table of 16 signed steps, then
// two codes a byte, low nibble first; fills channel 0.
void DecodeAdpcm(ByteView bytes, DraftSample &sample);

}  // namespace unkwz
