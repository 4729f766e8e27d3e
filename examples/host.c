/* SPDX-License-Identifier: Zlib */
/*
 * A minimal host program: reads a KWZ file, asks the library for the module
 * file inside it and writes that file out.
 *
 *   unkwz_example input.kwz output.mod
 */
#include <stdio.h>
#include <stdlib.h>

#include "unkwz.h"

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

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s input.kwz output-module\n", argv[0]);
    return 2;
  }
  uint32_t length = 0;
  unsigned char *kwz = read_whole_file(argv[1], &length);
  if (kwz == NULL) {
    fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }

  void *data = kwz; /* replaced by the module file on success */
  int result = UNKWZ_Decode(&data, &length, 0);
  if (result != UNKWZ_RESULT_OK) {
    fprintf(stderr, "%s: %s\n", argv[1],
            result == UNKWZ_RESULT_NOT_KWZ ? "not a KWZ file" : "damaged KWZ file");
    free(kwz);
    return 1;
  }
  free(kwz); /* the library never takes the input buffer */

  FILE *out = fopen(argv[2], "wb");
  int ok = out != NULL && fwrite(data, 1, length, out) == length;
  if (out != NULL && fclose(out) != 0) ok = 0;
  UNKWZ_Free(data);
  if (!ok) {
    fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  printf("%s: %u bytes\n", argv[2], (unsigned)length);
  return 0;
}
