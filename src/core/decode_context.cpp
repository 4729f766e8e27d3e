// SPDX-License-Identifier: Zlib
#include "core/decode_context.h"

#include <cstring>

#include "core/heap.h"

namespace unkwz {
// ---- input side -----------------------------------------------------------

char *ReadString(InputView &view) {
  const ByteView rest = RemainingBytes(view);
  const void *terminator = rest.size != 0 ? std::memchr(rest.data, 0, rest.size) : nullptr;
  const uint32_t text_length =
      terminator != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t *>(terminator) - rest.data)
                            : rest.size;
  SkipBytes(view, text_length);
  ReadU8(view);  // the terminator; a missing one is an overrun
  if (text_length == 0) return nullptr;
  char *copy = static_cast<char *>(HeapAlloc(text_length + 1u));
  if (copy == nullptr) return nullptr;  // an absent text is not a failure
  std::memcpy(copy, rest.data, text_length);
  copy[text_length] = '\0';
  return copy;
}

uint8_t *ReadNewBlock(InputView &view, uint32_t n) {
  if (n > kMaxAllocation) return nullptr;
  uint8_t *block = static_cast<uint8_t *>(HeapAlloc(n));
  if (block == nullptr) return nullptr;
  ReadBytes(view, block, n);
  return block;
}

// ---- heap -----------------------------------------------------------------

bool ChargeAllocation(DecodeContext &ctx, uint64_t n) {
  if (n > kMaxAllocation) {
    ctx.refusal = Refusal::kBlockTooLarge;
    ctx.refused_size = n;
    return false;
  }
  if (ctx.memory_limit != 0 && ctx.allocated + n > ctx.memory_limit) {
    ctx.refusal = Refusal::kOverLimit;
    ctx.refused_size = ctx.allocated + n;
    return false;
  }
  ctx.allocated += n;
  return true;
}

void *AllocZeroed(uint32_t n) {
  if (n > kMaxAllocation) return nullptr;
  return HeapAllocZeroed(n);
}

void *DuplicateBlock(const void *source, uint32_t n) {
  if (n > kMaxAllocation) return nullptr;
  void *copy = HeapAlloc(n);
  if (copy != nullptr && n != 0) std::memcpy(copy, source, n);
  return copy;
}

// ---- output side ----------------------------------------------------------

namespace {
constexpr uint32_t kGrowthStep = 65536;

// Grows the buffer so that `needed` more bytes fit, to length + `grow_to`
// bytes, or by a quarter of the length when that is more: steps of a fixed
// size would make a long output cost one copy of everything written per
// step (a few bytes of song data can ask for tens of thousands of samples,
// each making room for itself), which is quadratic in the output. The
// 32-bit length cannot count a file of 2^32 bytes, so an output that would
// reach it fails like an allocation.
bool Grow(OutputBuffer &out, uint32_t needed, uint32_t grow_to) {
  if (out.failed) return false;
  if (needed <= out.capacity - out.length) return true;
  const uint32_t step = grow_to > out.length / 4 ? grow_to : out.length / 4;
  uint64_t wanted = static_cast<uint64_t>(out.length) + step;
  const uint64_t required = static_cast<uint64_t>(out.length) + needed;
  if (required > UINT32_MAX || (out.limit != 0 && required > out.limit)) {
    out.refused = required;
    out.failed = true;
    return false;
  }
  if (out.limit != 0 && wanted > out.limit) wanted = out.limit;
  const uint32_t new_capacity = wanted > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wanted);
  void *grown = HeapRealloc(out.data, new_capacity);
  if (grown == nullptr) {
    out.failed = true;
    return false;
  }
  out.data = static_cast<uint8_t *>(grown);
  out.capacity = new_capacity;
  return true;
}

bool GrowForAppend(OutputBuffer &out, uint32_t n) {
  return Grow(out, n, n > kGrowthStep ? n : kGrowthStep);
}

void PutLittleEndian(OutputBuffer &out, uint32_t v, uint32_t k) {
  if (!Grow(out, k, kGrowthStep)) return;
  for (uint32_t i = 0; i < k; ++i) out.data[out.length + i] = static_cast<uint8_t>(v >> (8 * i));
  out.length += k;
}
}  // namespace

void OutputAppend(OutputBuffer &out, const void *source, uint32_t n) {
  if (!GrowForAppend(out, n)) return;
  if (n != 0) std::memcpy(out.data + out.length, source, n);
  out.length += n;
}

void OutputAppendZeros(OutputBuffer &out, uint32_t n) {
  if (!GrowForAppend(out, n)) return;
  if (n != 0) std::memset(out.data + out.length, 0, n);
  out.length += n;
}

void OutputPutU8(OutputBuffer &out, uint8_t v) { PutLittleEndian(out, v, 1); }
void OutputPutU16(OutputBuffer &out, uint16_t v) { PutLittleEndian(out, v, 2); }
void OutputPutU32(OutputBuffer &out, uint32_t v) { PutLittleEndian(out, v, 4); }

bool OutputEnsure(OutputBuffer &out, uint32_t n) { return Grow(out, n, n); }

uint32_t OutputReserve(OutputBuffer &out, uint32_t n) {
  const uint32_t position = out.length;
  OutputAppendZeros(out, n);
  return position;
}

void OutputAlign(OutputBuffer &out, uint32_t alignment) {
  const uint32_t misalignment = out.length & (alignment - 1);
  if (misalignment != 0) OutputAppendZeros(out, alignment - misalignment);
}

void OutputPatchU8(OutputBuffer &out, uint32_t position, uint8_t v) {
  if (position < out.length) out.data[position] = v;
}

void OutputPatchU16(OutputBuffer &out, uint32_t position, uint16_t v) {
  if (position > out.length || out.length - position < 2) return;
  out.data[position] = static_cast<uint8_t>(v);
  out.data[position + 1] = static_cast<uint8_t>(v >> 8);
}

void OutputPatchU32(OutputBuffer &out, uint32_t position, uint32_t v) {
  if (position > out.length || out.length - position < 4) return;
  for (uint32_t i = 0; i < 4; ++i) out.data[position + i] = static_cast<uint8_t>(v >> (8 * i));
}

void OutputTruncate(OutputBuffer &out, uint32_t position) {
  if (position < out.length) out.length = position;
}

void OutputRelease(OutputBuffer &out) {
  HeapFree(out.data);
  out = OutputBuffer{};
}

uint8_t *OutputSpace(OutputBuffer &out, uint32_t n) {
  if (!GrowForAppend(out, n)) return nullptr;
  return out.data + out.length;
}

void OutputCommit(OutputBuffer &out, uint32_t n) {
  if (!out.failed && n <= out.capacity - out.length) out.length += n;
}

}  // namespace unkwz
