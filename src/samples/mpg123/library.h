// SPDX-License-Identifier: Zlib
// The libmpg123 functions the MPEG decoder calls, resolved by name from a
// library loaded at run time. Typed from libmpg123's own header, which is
// all the build needs of it.
#pragma once

#include <mpg123.h>

#include "samples/mpeg_audio.h"

namespace unkwz {
struct Mpg123Library {
  int (*init)();  // needed once before 1.27 (and not thread-safe there); a no-op since
  mpg123_handle *(*open_handle)(const char *decoder, int *error);  // mpg123_new
  void (*delete_handle)(mpg123_handle *handle);                    // mpg123_delete
  // mpg123_param, called with plain ints: every version has this name and
  // takes its enum argument as an int.
  int (*param)(mpg123_handle *handle, int type, long value, double fvalue);
  int (*format_none)(mpg123_handle *handle);
  int (*format)(mpg123_handle *handle, long rate, int channels, int encodings);
  int (*open_feed)(mpg123_handle *handle);
  int (*decode)(mpg123_handle *handle, const unsigned char *in, size_t in_size, void *out, size_t out_size,
                size_t *done);
  int (*get_format)(mpg123_handle *handle, long *rate, int *channels, int *encoding);
  int (*close)(mpg123_handle *handle);
};

// The file name the platform loads libmpg123 under.
extern const char *const kMpg123FileName;

// The platform's part: opens the library and resolves a symbol; each
// returns none on failure. The library is never closed.
void *OpenSharedLibrary(const char *file_name);
void *FindSymbol(void *library, const char *name);
void CloseSharedLibrary(void *library);

// Runs `once` exactly once in the process, however many threads call.
void RunOnce(void (*once)());

}  // namespace unkwz
