/* SPDX-License-Identifier: Zlib */
/* KWZ depacker for libxmp
 * Rebuilds the module file (IT, XM, S3M, MOD or MTM) packed in a KWZ file
 * through libunkwz.
 *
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

#include "common.h"
#include "depacker.h"

#include <unkwz.h>

/* A KWZ file's sizes are 32-bit counts. */
#define KWZ_MAX_FILE 0xffffffffUL

static int test_kwz(unsigned char *b)
{
	/* libxmp_decrunch() hands over the first bytes of the file but not
	 * its size, so only the header itself is checked here: magic, known
	 * version, an unpacked size that fits. Whether a version 5 packed
	 * size fits in the file is checked in decrunch_kwz(), which knows
	 * the size. */
	return UNKWZ_Probe(b, (size_t)-1);
}

static int decrunch_kwz(FILE *in, FILE *out)
{
	unsigned char *kwz;
	void *data;
	uint32_t length;
	long size;
	int ret = -1;

	if (fseek(in, 0, SEEK_END) < 0 || (size = ftell(in)) < 0)
		return -1;
	if ((unsigned long)size > KWZ_MAX_FILE || fseek(in, 0, SEEK_SET) < 0)
		return -1;

	if ((kwz = (unsigned char *)malloc(size > 0 ? size : 1)) == NULL)
		return -1;
	if (fread(kwz, 1, size, in) != (size_t)size)
		goto err;

	/* The whole file is at hand now: the strict test of the header. */
	if (!UNKWZ_Probe(kwz, size))
		goto err;

	/* The decoder keeps its own limits on what it allocates and fails
	 * with an error, never more, on a damaged file. The KWZ buffer stays
	 * ours; the module buffer is the library's. */
	data = kwz;
	length = (uint32_t)size;
	if (UNKWZ_Decode(&data, &length, 0) != UNKWZ_RESULT_OK)
		goto err;
	free(kwz);

	if (length > 0 && fwrite(data, 1, length, out) == length)
		ret = 0;
	UNKWZ_Free(data);
	return ret;

    err:
	free(kwz);
	return -1;
}

struct depacker libxmp_depacker_kwz = {
	test_kwz,
	decrunch_kwz
};
