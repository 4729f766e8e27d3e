// SPDX-License-Identifier: Zlib
// The decode lock on Windows: a slim reader/writer lock taken exclusively.
// It is statically initialised and holds no kernel object, so there is
// nothing to destroy when the DLL is unloaded.
#include "api/decode_lock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace unkwz {
namespace {
SRWLOCK g_decode_lock = SRWLOCK_INIT;
}  // namespace

void LockDecodes() { AcquireSRWLockExclusive(&g_decode_lock); }

void UnlockDecodes() { ReleaseSRWLockExclusive(&g_decode_lock); }
}  // namespace unkwz
