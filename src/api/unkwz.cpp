// The three exported functions.
#include "unkwz.h"

#include <pthread.h>

#include "api/decode.h"
#include "core/heap.h"
#include "container/unpack.h"

namespace unkwz {
namespace {
// Ready as soon as the library is loaded; destroyed when it is unloaded.
pthread_mutex_t g_decode_lock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((destructor)) void DestroyDecodeLock() { pthread_mutex_destroy(&g_decode_lock); }
}  // namespace
}  // namespace unkwz

using namespace unkwz;

extern "C" UNKWZ_API int UNKWZ_Decode(void **data, uint32_t *length, uint32_t flags) {
  if (data == nullptr || length == nullptr || *data == nullptr) return UNKWZ_RESULT_NOT_KWZ;
  const uint8_t *file = static_cast<const uint8_t *>(*data);
  if (!IsKwzSignature(file, *length)) return UNKWZ_RESULT_NOT_KWZ;

  pthread_mutex_lock(&g_decode_lock);
  DecodeContext ctx{};
  const Status status = DecodeKwz(ctx, file, *length, flags);
  pthread_mutex_unlock(&g_decode_lock);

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
