/* KWZ depacker for libxmp
 * Copyright (C) 2026 The unkwz developers
 *
 * Permission is hereby granted, free of charge, to any person obtaining a
 * copy of this software and associated documentation files (the "Software"),
 * to deal in the Software without restriction, including without limitation
 * the rights to use, copy, modify, merge, publish, distribute, sublicense,
 * and/or sell copies of the Software, and to permit persons to whom the
 * Software is furnished to do so, subject to the following conditions:
 *
 * The above copyright notice and this permission notice shall be included in
 * all copies or substantial portions of the Software.
 *
 * THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 * IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 * FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 * AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
 * LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
 * OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN
 * THE SOFTWARE.
 */

/* A KWZ file holds an IT, XM, S3M, MOD or MTM module, packed. libunkwz
 * rebuilds the module file, which the loaders then read as usual.
 */

#include "../common.h"
#include "depacker.h"

#include <unkwz.h>

/* Sizes in a KWZ file are 32-bit counts. */
#define KWZ_MAX_SIZE 0xffffffffUL

static int test_kwz(HIO_HANDLE *h)
{
	unsigned char b[12];
	size_t n;

	/* Only the header (8 or 12 bytes) is tested. A file cut short, or
	 * whose packed size runs past its end, is still taken, so that the
	 * decode fails and it is reported as a damaged KWZ file rather
	 * than as a file of no known format. */
	if (hio_seek(h, 0, SEEK_SET) < 0)
		return 0;
	n = hio_read(b, 1, sizeof(b), h);

	/* The probe reads no more than the header. */
	return UNKWZ_Probe(b, n < sizeof(b) ? n : (size_t)-1);
}

static int decrunch_kwz(HIO_HANDLE *in, void **out, long *outlen)
{
	unsigned char *kwz;
	void *data;
	uint32_t length;
	long size;

	size = hio_size(in);
	if (size <= 0 || (unsigned long)size > KWZ_MAX_SIZE)
		return -1;

	if ((kwz = (unsigned char *)malloc(size)) == NULL)
		return -1;
	if (hio_read(kwz, 1, size, in) != (size_t)size)
		goto err;

	/* libunkwz refuses a damaged file and keeps its own limits on what
	 * it allocates. MPEG samples are decoded when libmpg123 can be
	 * loaded at run time; without it they are rebuilt as silence. */
	data = kwz;
	length = (uint32_t)size;
	if (UNKWZ_Decode(&data, &length, UNKWZ_DECODE_MPEG) != UNKWZ_RESULT_OK)
		goto err;
	free(kwz);

	/* libxmp releases the buffer with free(), libunkwz's needs
	 * UNKWZ_Free(). */
	if ((*out = malloc(length)) == NULL) {
		UNKWZ_Free(data);
		return -1;
	}
	memcpy(*out, data, length);
	*outlen = length;
	UNKWZ_Free(data);
	return 0;

    err:
	free(kwz);
	return -1;
}

const struct depacker libxmp_depacker_kwz = {
	NULL,
	test_kwz,
	decrunch_kwz
};
