// SPDX-License-Identifier: Zlib
// The one interface the command-line tools use: a whole decode with options
// the public function does not have, returning the status, why a size was
// refused, and what the file holds, from one pass over it.
#pragma once

#include <cstdint>

#include "core/module_kinds.h"
#include "core/signature.h"
#include "core/status.h"

namespace unkwz {
struct InspectOptions {
  bool skip_samples = false;   // rebuild every sample as silence of its full size
  bool decode_mpeg = false;    // decode MPEG samples (UNKWZ_DECODE_MPEG)
  bool build_module = true;    // false: read the records only (nothing is decoded or written)
  uint64_t memory_limit = 0;   // bytes the decode may allocate in all; 0: no limit
  // Asked once the format is known, before any sample is decoded: false
  // stops the decode there (the result is `declined`), so that a file whose
  // output may not be written costs no more than reading its records.
  bool (*accept_format)(ModuleFormat format, void *arg) = nullptr;
  void *accept_arg = nullptr;
};

struct SampleSummary {
  char *name;  // owned by the result; none for ""
  uint32_t length;  // frames
  uint32_t loop_start, loop_end, sustain_start, sustain_end;
  bool loop, pingpong, sustain, sustain_pingpong;
  uint8_t bits;      // 8 or 16
  uint8_t channels;  // 1 or 2
  SampleStorage storage;
  // kShared: the sample (from 1) whose data it plays; kVorbisSharedHeaders:
  // whose headers it uses; 0 when that lies outside the table.
  int64_t related;
  uint64_t stored_bytes;  // its block in the sample data area
  // kMpeg: what decoding makes of it (from its first frames), with
  // decode_mpeg; kNotAsked without.
  MpegDecoding mpeg;
};

struct KwzInspection {
  Status status = Status::kOk;
  Refusal refusal = Refusal::kNone;  // with a failed status: a size was refused
  uint64_t refused_size = 0;         // the bytes asked for
  bool records_read = false;         // the fields below are filled
  bool declined = false;             // accept_format said no: nothing was decoded
  bool truncated = false;            // the file ends early: what is missing became zeros
  uint8_t kwz_version = 0;
  ModuleFormat format = ModuleFormat::kXm;
  char *name = nullptr;  // the song's name; owned; none for ""
  uint32_t channels = 0, orders = 0, patterns = 0, tracks = 0, instruments = 0;
  // What the module cannot keep of them (a MOD file: ModOrdersLeftOut).
  uint32_t orders_left_out = 0, patterns_left_out = 0;
  uint32_t sample_count = 0;
  SampleSummary *samples = nullptr;  // sample_count records
  uint8_t *module = nullptr;         // the rebuilt file, with build_module
  uint32_t module_length = 0;
  uint64_t allocated = 0;            // bytes the decode counted
};

// Decodes the KWZ file in data[0, length). The result owns what it points
// to until ReleaseInspection; it must be fresh on entry.
void InspectKwz(const uint8_t *data, uint32_t length, const InspectOptions &options, KwzInspection &result);
void ReleaseInspection(KwzInspection &result);

// The newest container version this library reads.
uint8_t NewestKwzVersion();

}  // namespace unkwz
