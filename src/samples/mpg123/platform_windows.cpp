// SPDX-License-Identifier: Zlib
// Loading libmpg123 on Windows: LoadLibrary of the DLL that libmpg123's own
// Windows builds install. The module is kept for the life of the process:
// freeing it would leave the function table pointing at unmapped code.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "samples/mpg123/library.h"

namespace unkwz {
const char *const kMpg123FileName = "libmpg123-0.dll";

namespace {
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK RunOnceRoutine(PINIT_ONCE, PVOID routine, PVOID *) {
  reinterpret_cast<void (*)()>(routine)();
  return TRUE;
}
}  // namespace

// The application's folder and the system's, never the current directory,
// where a file being converted might bring a DLL of its own.
void *OpenSharedLibrary(const char *file_name) {
  return reinterpret_cast<void *>(LoadLibraryExA(file_name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

void *FindSymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseSharedLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

// There is one caller, the loader of libmpg123, so one flag serves.
void RunOnce(void (*once)()) {
  InitOnceExecuteOnce(&g_once, RunOnceRoutine, reinterpret_cast<PVOID>(once), nullptr);
}

}  // namespace unkwz
