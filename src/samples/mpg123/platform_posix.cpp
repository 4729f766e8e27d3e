// SPDX-License-Identifier: Zlib
// Loading libmpg123 on POSIX systems: dlopen of its soname. The handle is
// kept for the life of the process: closing it would leave the function
// table pointing at unmapped code should another decode start.
#include <dlfcn.h>
#include <pthread.h>

#include "samples/mpg123/library.h"

namespace unkwz {
#ifdef __APPLE__
const char *const kMpg123FileName = "libmpg123.0.dylib";
#else
const char *const kMpg123FileName = "libmpg123.so.0";
#endif

namespace {
pthread_once_t g_once = PTHREAD_ONCE_INIT;
}  // namespace

void *OpenSharedLibrary(const char *file_name) {
  // Local: the decoder's names stay out of the global namespace of the host.
  return dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
}

void *FindSymbol(void *library, const char *name) { return dlsym(library, name); }

void CloseSharedLibrary(void *library) { dlclose(library); }

// There is one caller, the loader of libmpg123, so one flag serves.
void RunOnce(void (*once)()) { pthread_once(&g_once, once); }

}  // namespace unkwz
