// SPDX-License-Identifier: Zlib
// The decode lock on POSIX systems: a pthread mutex, destroyed when the
// library is unloaded.
#include "api/decode_lock.h"

#include <pthread.h>

namespace unkwz {
namespace {
pthread_mutex_t g_decode_lock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((destructor)) void DestroyDecodeLock() { pthread_mutex_destroy(&g_decode_lock); }
}  // namespace

void LockDecodes() { pthread_mutex_lock(&g_decode_lock); }

void UnlockDecodes() { pthread_mutex_unlock(&g_decode_lock); }
}  // namespace unkwz
