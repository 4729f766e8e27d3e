// SPDX-License-Identifier: Zlib
// The three exported functions.
#include "unkwz.h"

#include "api/decode.h"
#include "api/decode_lock.h"
#include "core/heap.h"
#include "container/unpack.h"

using namespace unkwz;

extern "C" UNKWZ_API int UNKWZ_Decode(void **data, uint32_t *length, uint32_t flags) {
  if (data == nullptr || length == nullptr || *data == nullptr) return UNKWZ_RESULT_NOT_KWZ;
  const uint8_t *file = static_cast<const uint8_t *>(*data);
  if (!IsKwzSignature(file, *length)) return UNKWZ_RESULT_NOT_KWZ;

  LockDecodes();
  DecodeContext ctx{};
  const Status status = DecodeKwz(ctx, file, *length, flags);
  UnlockDecodes();

  if (status != Status::kOk) return PublicResult(status);
  *data = ctx.output.data;
  *length = ctx.output.length;
  return UNKWZ_RESULT_OK;
}

extern "C" UNKWZ_API void UNKWZ_Free(void *buffer) { HeapFree(buffer); }

#ifdef UNKWZ_PROJECT_VERSION
// The header's number is what players compile against; it must be the
// version the build says (project() in CMakeLists.txt).
static_assert(UNKWZ_VERSION == UNKWZ_PROJECT_VERSION, "UNKWZ_VERSION in unkwz.h differs from the project version");
#endif

extern "C" UNKWZ_API uint32_t UNKWZ_GetVersion(void) { return UNKWZ_VERSION; }
