/* SPDX-License-Identifier: Zlib */
/*
 * unkwz: rebuilds tracker module files (IT, XM, S3M, MOD, MTM) from KWZ files.
 *
 * The library keeps no state between calls. Decodes through UNKWZ_Decode are
 * serialised on one process-wide lock, so it may be called from any thread.
 */
#ifndef UNKWZ_H
#define UNKWZ_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(UNKWZ_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#define UNKWZ_API __attribute__((visibility("default")))
#else
#define UNKWZ_API
#endif

/* The probe below is compiled into the host, also by C89 compilers. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define UNKWZ_INLINE static inline
#elif defined(__GNUC__) || defined(_MSC_VER)
#define UNKWZ_INLINE static __inline
#else
#define UNKWZ_INLINE static
#endif

/* Results of UNKWZ_Decode. There is no code 1. */
#define UNKWZ_RESULT_OK 0
#define UNKWZ_RESULT_NOT_KWZ 2       /* not "KWZ", or a version byte above 5 */
#define UNKWZ_RESULT_DECODE_FAILED 3 /* damaged file, or out of memory */

/* Decode flag: write every sample as zero bytes of its full size. */
#define UNKWZ_SKIP_SAMPLES 1u
/*
 * Decode flag: decode MPEG audio samples with libmpg123, which the library
 * loads at run time (libmpg123.so.0) on first use. Without this flag, or
 * where libmpg123 cannot be loaded, MPEG samples are written as silence of
 * their full size. UNKWZ_SKIP_SAMPLES overrides it.
 */
#define UNKWZ_DECODE_MPEG 2u

/* The value UNKWZ_GetVersion returns. */
#define UNKWZ_VERSION 0x02040004u

/*
 * Rebuilds the module file held in a KWZ file.
 *
 * On entry *data points at the whole KWZ file and *length is its size. On
 * success (result 0) *data and *length are replaced by the rebuilt module
 * file, which the caller releases with UNKWZ_Free; the KWZ buffer itself is
 * neither changed nor released, so keep its address to release it. On any
 * other result *data and *length are left as they were.
 */
UNKWZ_API int UNKWZ_Decode(void **data, uint32_t *length, uint32_t flags);

/* Releases a buffer returned by UNKWZ_Decode. A null pointer does nothing. */
UNKWZ_API void UNKWZ_Free(void *buffer);

/* Returns UNKWZ_VERSION. */
UNKWZ_API uint32_t UNKWZ_GetVersion(void);

/*
 * A cheap, strict test for hosts that try one format after another on the
 * first bytes of a file: nonzero when the buffer can be a KWZ file that this
 * library reads. It checks the magic "KWZ", a version byte of at most 5, a
 * whole container header (8 bytes, 12 for version 5), packed song data after
 * it, an unpacked song-data size of 1 to 2^31 - 1 bytes and, for version 5,
 * a packed size that fits in the buffer. It reads at most the first 12 bytes
 * and never more than `size`. A nonzero answer does not promise that the
 * decode succeeds. Zero means the buffer is no KWZ file that a packer
 * writes: UNKWZ_Decode would not succeed on it either, except for a header
 * with an unpacked size of 0, which it turns into an empty song.
 * Not an exported symbol: it is compiled into the host.
 */
UNKWZ_INLINE int UNKWZ_Probe(const void *data, size_t size) {
  const unsigned char *b = (const unsigned char *)data;
  uint32_t header, unpacked, packed;
  if (b == NULL || size < 9) return 0;
  if (b[0] != 0x4B || b[1] != 0x57 || b[2] != 0x5A || b[3] > 5) return 0;
  header = b[3] == 5 ? 12u : 8u;
  if (size <= header) return 0;
  unpacked = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
  if (unpacked == 0 || unpacked > 0x7FFFFFFFu) return 0;
  if (b[3] == 5) {
    packed = (uint32_t)b[8] | (uint32_t)b[9] << 8 | (uint32_t)b[10] << 16 | (uint32_t)b[11] << 24;
    if (packed == 0 || packed > size - header) return 0;
  }
  return 1;
}

#ifdef __cplusplus
}
#endif

#endif /* UNKWZ_H */
