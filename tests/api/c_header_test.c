/* SPDX-License-Identifier: Zlib */
/* Compiled as C: the public header is usable from C and the library links. */
#include <stdio.h>
#include <string.h>

#include "unkwz.h"

int main(void) {
  unsigned char bytes[8];
  void *data = bytes;
  uint32_t length = sizeof bytes;
  memcpy(bytes, "MOD!xxxx", 8);

  if (UNKWZ_GetVersion() != UNKWZ_VERSION || UNKWZ_VERSION != 0x02040004u) {
    puts("wrong version");
    return 1;
  }
  if (UNKWZ_Decode(&data, &length, UNKWZ_SKIP_SAMPLES) != UNKWZ_RESULT_NOT_KWZ ||
      data != (void *)bytes || length != sizeof bytes) {
    puts("a foreign file was not refused cleanly");
    return 1;
  }
  {
    /* The probe is compiled here, in whatever C the host is written in. */
    static const unsigned char kwz[13] = {0x4B, 0x57, 0x5A, 5, 16, 0, 0, 0, 1, 0, 0, 0, 0x41};
    if (UNKWZ_Probe(kwz, sizeof kwz) == 0 || UNKWZ_Probe(kwz, 12) != 0 || UNKWZ_Probe(bytes, sizeof bytes) != 0) {
      puts("the probe is wrong");
      return 1;
    }
  }
  UNKWZ_Free(NULL);
  puts("ok");
  return 0;
}
