// SPDX-License-Identifier: Zlib
// The state of one running decode: the view on the caller's file, and the
// growing output buffer in which a writer builds the module file.
//
// All reading of input goes through the operations on InputView (here the
// two that allocate, beside the plain ones of core/input_view.h): a read
// past the end of a view yields zero bytes, leaves the cursor at the end and
// sets the view's sticky `overrun` flag. All writing goes through the Output*
// operations: when the buffer cannot grow (no memory, or 2^32 bytes or more)
// the buffer is marked failed and every later operation on it does nothing.
#pragma once

#include <cstdint>

#include "core/input_view.h"
#include "core/status.h"

namespace unkwz {
struct Song;

struct OutputBuffer {
  uint8_t *data;      // heap storage, or none before the first append
  uint32_t length;    // bytes written so far
  uint32_t capacity;  // bytes allocated
  bool failed;        // a growth failed; the content is incomplete
  uint64_t limit;     // 0: none; a growth past this many bytes fails
  uint64_t refused;   // the length a growth refused by size asked for, else 0
};

struct DecodeContext {
  InputView input;        // the caller's file; its overrun flag also records
                          // reads past the end of the song data
  bool skip_samples;      // UNKWZ_SKIP_SAMPLES was given
  bool decode_mpeg;       // UNKWZ_DECODE_MPEG was given
  Song *song;             // the song of the running decode
  OutputBuffer output;    // the module file being built
  // What the decode allocates for its big blocks (song data, sample buffers,
  // the module) is counted, so that a few hostile bytes cannot take the
  // machine's memory when the caller sets a limit.
  uint64_t allocated;     // bytes counted so far
  uint64_t memory_limit;  // 0: none
  Refusal refusal;        // why a size was refused, if one was
  uint64_t refused_size;  // the bytes asked for: of the block, the module, or in all
};

// Sizes of 2^31 bytes or more count as an allocation failure.
constexpr uint32_t kMaxAllocation = 0x7FFFFFFFu;

// Input side: the reads that make a heap copy.
// A zero-terminated text: an owned copy, or none for "" or no memory. Text
// cut off by the end of the view ends there (with overrun).
char *ReadString(InputView &view);
// The next n bytes in a new block, missing ones zero; none when out of memory.
uint8_t *ReadNewBlock(InputView &view, uint32_t n);

// Counts n bytes the decode is about to allocate. False, with the refusal
// recorded, when n reaches kMaxAllocation or the total would pass the limit.
bool ChargeAllocation(DecodeContext &ctx, uint64_t n);

// Heap operations.
void *AllocZeroed(uint32_t n);
void *DuplicateBlock(const void *source, uint32_t n);

// Output side.
void OutputAppend(OutputBuffer &out, const void *source, uint32_t n);
void OutputAppendZeros(OutputBuffer &out, uint32_t n);
void OutputPutU8(OutputBuffer &out, uint8_t v);
void OutputPutU16(OutputBuffer &out, uint16_t v);
void OutputPutU32(OutputBuffer &out, uint32_t v);
// Makes room for n more bytes; false when the buffer could not grow.
bool OutputEnsure(OutputBuffer &out, uint32_t n);
// Appends n zero bytes; returns the position of the first.
uint32_t OutputReserve(OutputBuffer &out, uint32_t n);
void OutputAlign(OutputBuffer &out, uint32_t alignment);
// Patches bytes already written; a position whose bytes do not lie wholly
// below `length` (possible only after a failed growth) is left alone.
void OutputPatchU8(OutputBuffer &out, uint32_t position, uint8_t v);
void OutputPatchU16(OutputBuffer &out, uint32_t position, uint16_t v);
void OutputPatchU32(OutputBuffer &out, uint32_t position, uint32_t v);
void OutputTruncate(OutputBuffer &out, uint32_t position);
// Releases the storage and empties the buffer.
void OutputRelease(OutputBuffer &out);
// Room for n more bytes at the end, valid until the next output operation;
// the caller writes exactly n bytes there and then calls OutputCommit(n).
// Returns none when the buffer could not grow.
uint8_t *OutputSpace(OutputBuffer &out, uint32_t n);
void OutputCommit(OutputBuffer &out, uint32_t n);

}  // namespace unkwz
