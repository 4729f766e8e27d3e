/* SPDX-License-Identifier: Zlib */
/* Through the shared library, as a player loads it: the MPEG samples of a
   KWZ file are silent without UNKWZ_DECODE_MPEG and sound with it, which
   means libunkwz.so found and loaded libmpg123 by itself.

     unkwz_shared_mpeg_test FILE.kwz   (a file whose samples are MPEG audio) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "unkwz.h"

static unsigned char *ReadFile(const char *path, uint32_t *size) {
  FILE *file = fopen(path, "rb");
  unsigned char *bytes = NULL;
  long length;
  if (file == NULL) return NULL;
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
    bytes = malloc((size_t)length);
    if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
      free(bytes);
      bytes = NULL;
    }
    *size = (uint32_t)length;
  }
  fclose(file);
  return bytes;
}

int main(int argc, char **argv) {
  uint32_t size = 0, silent_length, sounding_length;
  unsigned char *kwz;
  void *silent, *sounding;
  int differ;
  if (argc != 2 || (kwz = ReadFile(argv[1], &size)) == NULL) {
    puts("usage: unkwz_shared_mpeg_test FILE.kwz");
    return 2;
  }
  silent = kwz;
  silent_length = size;
  sounding = kwz;
  sounding_length = size;
  if (UNKWZ_Decode(&silent, &silent_length, 0) != UNKWZ_RESULT_OK ||
      UNKWZ_Decode(&sounding, &sounding_length, UNKWZ_DECODE_MPEG) != UNKWZ_RESULT_OK) {
    puts("the file does not decode");
    return 1;
  }
  differ = silent_length != sounding_length || memcmp(silent, sounding, silent_length) != 0;
  if (silent_length != sounding_length) puts("decoding MPEG changed the module's length");
  UNKWZ_Free(silent);
  UNKWZ_Free(sounding);
  free(kwz);
  if (silent_length != sounding_length) return 1;
  if (!differ) {
    puts("the MPEG samples stayed silent: libmpg123 was not loaded");
    return 1;
  }
  puts("ok");
  return 0;
}
