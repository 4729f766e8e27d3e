/*
 * unkwz: rebuilds tracker module files (IT, XM, S3M, MOD, MTM) from KWZ files.
 *
 * The library keeps no state between calls. Decodes through UNKWZ_Decode are
 * serialised on one process-wide lock, so it may be called from any thread.
 */
#ifndef UNKWZ_H
#define UNKWZ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(UNKWZ_BUILDING_LIBRARY) && defined(__GNUC__)
#define UNKWZ_API __attribute__((visibility("default")))
#else
#define UNKWZ_API
#endif

/* Results of UNKWZ_Decode. There is no code 1. */
#define UNKWZ_RESULT_OK 0
#define UNKWZ_RESULT_NOT_KWZ 2       /* not "KWZ", or a version byte above 5 */
#define UNKWZ_RESULT_DECODE_FAILED 3 /* damaged file, or out of memory */

/* Decode flag: write every sample as zero bytes of its full size. */
#define UNKWZ_SKIP_SAMPLES 1u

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

#ifdef __cplusplus
}
#endif

#endif /* UNKWZ_H */
