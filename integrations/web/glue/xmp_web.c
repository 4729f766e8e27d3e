/* SPDX-License-Identifier: Zlib */
/*
 * The page's player: libxmp behind four calls that the worker makes, so
 * that JavaScript never needs the layout of libxmp's structures. One
 * context per song; the worker keeps one at a time.
 */
#include <stdint.h>
#include <stdlib.h>

#include "xmp.h"

#define WEB_EXPORT __attribute__((used, visibility("default")))

/* Loads the module in data[0, size) and starts it at `rate` Hz, 16-bit
 * stereo. Returns the context, or null with libxmp's error (negative) in
 * *error. */
WEB_EXPORT xmp_context web_xmp_open(const void *data, long size, int rate, int *error) {
  xmp_context context = xmp_create_context();
  if (context == NULL) {
    *error = -XMP_ERROR_SYSTEM;
    return NULL;
  }
  int result = xmp_load_module_from_memory(context, data, size);
  if (result == 0) {
    result = xmp_start_player(context, rate, 0);
    if (result != 0) xmp_release_module(context);
  }
  if (result != 0) {
    xmp_free_context(context);
    *error = result;
    return NULL;
  }
  *error = 0;
  return context;
}

/* Renders `frames` stereo frames into out (interleaved 16-bit). Returns 0,
 * or 1 once the song has ended (it is not looped): out is then silence. */
WEB_EXPORT int web_xmp_render(xmp_context context, int16_t *out, int frames) {
  return xmp_play_buffer(context, out, frames * 4, 1) == 0 ? 0 : 1;
}

/* Where the song is: out[0..5] = order, pattern, row, rows in the pattern,
 * time and total time in milliseconds. */
WEB_EXPORT void web_xmp_position(xmp_context context, int32_t *out) {
  struct xmp_frame_info info;
  xmp_get_frame_info(context, &info);
  out[0] = info.pos;
  out[1] = info.pattern;
  out[2] = info.row;
  out[3] = info.num_rows;
  out[4] = info.time;
  out[5] = info.total_time;
}

WEB_EXPORT void web_xmp_close(xmp_context context) {
  if (context == NULL) return;
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
}
