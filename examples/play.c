/* SPDX-License-Identifier: Zlib */
/*
 * Plays a KWZ file with an unmodified libxmp: the file is rebuilt into the
 * module it was packed from, libxmp loads that module from memory, and the
 * song is rendered (44.1 kHz, 16-bit stereo) into a WAV file.
 *
 *   unkwz_play input.kwz output.wav [seconds]
 *
 * Rendering stops where the song ends (when it would start again) or after
 * `seconds` (default 600), whichever comes first.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <xmp.h>

#include "unkwz.h"

#define RATE 44100
#define CHANNELS 2
#define BYTES_PER_FRAME (CHANNELS * 2)

static unsigned char *read_whole_file(const char *path, uint32_t *size) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return NULL;
  unsigned char *bytes = NULL;
  long length = -1;
  if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
  if (length >= 0 && length <= 0x7FFFFFFFL && fseek(file, 0, SEEK_SET) == 0) {
    bytes = malloc(length ? (size_t)length : 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
      free(bytes);
      bytes = NULL;
    }
  }
  fclose(file);
  *size = (uint32_t)length;
  return bytes;
}

/* Loads the module packed in a KWZ file into a libxmp context. */
static int load_kwz(xmp_context context, const char *path) {
  uint32_t length = 0;
  unsigned char *kwz = read_whole_file(path, &length);
  if (kwz == NULL) {
    fprintf(stderr, "%s: cannot read\n", path);
    return -1;
  }
  void *module = kwz; /* replaced by the rebuilt module on success */
  /* MPEG-coded samples are decoded as unkwz does by default: the library
     loads libmpg123 at run time, and where it is not installed those
     samples play as silence (the rest of the song is unchanged). */
  int result = UNKWZ_Decode(&module, &length, UNKWZ_DECODE_MPEG);
  free(kwz); /* the library never takes the input buffer */
  if (result != UNKWZ_RESULT_OK) {
    fprintf(stderr, "%s: %s\n", path,
            result == UNKWZ_RESULT_NOT_KWZ ? "not a KWZ file" : "damaged KWZ file");
    return -1;
  }
  /* libxmp copies what it keeps while loading, so the module buffer can go
     right after. */
  int loaded = xmp_load_module_from_memory(context, module, (long)length);
  UNKWZ_Free(module);
  if (loaded != 0) {
    fprintf(stderr, "%s: libxmp cannot load the module (error %d)\n", path, loaded);
    return -1;
  }
  return 0;
}

static void put_u16(unsigned char *at, unsigned value) {
  at[0] = (unsigned char)value;
  at[1] = (unsigned char)(value >> 8);
}

static void put_u32(unsigned char *at, uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

/* The 44-byte header of a PCM WAV file holding `data_size` bytes. */
static int write_wav_header(FILE *out, uint32_t data_size) {
  unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                         'f', 'm', 't', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  put_u32(h + 4, 36 + data_size);
  put_u32(h + 16, 16);                       /* fmt chunk size */
  put_u16(h + 20, 1);                        /* PCM */
  put_u16(h + 22, CHANNELS);
  put_u32(h + 24, RATE);
  put_u32(h + 28, RATE * BYTES_PER_FRAME);   /* bytes per second */
  put_u16(h + 32, BYTES_PER_FRAME);
  put_u16(h + 34, 16);                       /* bits per sample */
  put_u32(h + 40, data_size);
  return fwrite(h, 1, sizeof h, out) == sizeof h ? 0 : -1;
}

/* libxmp mixes signed 16-bit samples in host order; WAV is little-endian. */
static void to_little_endian(unsigned char *bytes, int size) {
  const uint16_t probe = 1;
  if (*(const unsigned char *)&probe == 1) return;
  for (int i = 0; i + 1 < size; i += 2) {
    unsigned char first = bytes[i];
    bytes[i] = bytes[i + 1];
    bytes[i + 1] = first;
  }
}

/* Renders the loaded song into `out` after a header that is filled in at
   the end; returns the number of PCM bytes written, or -1. */
static long render(xmp_context context, FILE *out, long max_bytes) {
  if (write_wav_header(out, 0) != 0) return -1;
  if (xmp_start_player(context, RATE, 0) != 0) return -1;
  long written = 0;
  struct xmp_frame_info frame;
  while (written < max_bytes && xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &frame);
    if (frame.loop_count > 0) break; /* the song has ended and starts again */
    long size = frame.buffer_size;
    if (size > max_bytes - written) size = max_bytes - written;
    to_little_endian((unsigned char *)frame.buffer, (int)size);
    if (fwrite(frame.buffer, 1, (size_t)size, out) != (size_t)size) {
      written = -1;
      break;
    }
    written += size;
  }
  xmp_end_player(context);
  if (written < 0 || fseek(out, 0, SEEK_SET) != 0 || write_wav_header(out, (uint32_t)written) != 0)
    return -1;
  return written;
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s input.kwz output.wav [seconds]\n", argv[0]);
    return 2;
  }
  long seconds = argc > 3 ? strtol(argv[3], NULL, 10) : 600;
  if (seconds <= 0 || seconds > 3600) {
    fprintf(stderr, "%s: seconds must be 1 to 3600\n", argv[0]);
    return 2;
  }

  xmp_context context = xmp_create_context();
  if (context == NULL) return 1;
  if (load_kwz(context, argv[1]) != 0) {
    xmp_free_context(context);
    return 1;
  }
  struct xmp_module_info info;
  xmp_get_module_info(context, &info);

  FILE *out = fopen(argv[2], "wb");
  long written = out != NULL ? render(context, out, seconds * RATE * BYTES_PER_FRAME) : -1;
  if (out != NULL && fclose(out) != 0) written = -1;
  if (written >= 0)
    printf("%s: %s (%s), %.1f s\n", argv[2], info.mod->name, info.mod->type,
           (double)written / (RATE * BYTES_PER_FRAME));
  else
    fprintf(stderr, "%s: cannot write\n", argv[2]);
  xmp_release_module(context); /* info.mod belongs to the context */
  xmp_free_context(context);
  return written >= 0 ? 0 : 1;
}
