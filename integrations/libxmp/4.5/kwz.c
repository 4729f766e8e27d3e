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

#include "common.h"
#include "depacker.h"

#include <unkwz.h>

/* A KWZ file's sizes are 32-bit counts. */
#define KWZ_MAX_FILE 0xffffffffUL

static int test_kwz(unsigned char *b)
{
	/* libxmp_decrunch() hands over the first bytes of the file but not
	 * its size, so only the header itself is checked here: magic, known
	 * version, an unpacked size that fits. The probe reads no more than
	 * the 12 bytes of the header. */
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

	/* test_kwz() has passed the header; whatever else is wrong with
	 * the file (a packed size past its end, damaged song data) makes
	 * the decode fail. libunkwz keeps its own limits on what it
	 * allocates. MPEG samples are decoded when libmpg123 can be loaded
	 * at run time; without it they are rebuilt as silence. The KWZ
	 * buffer stays ours; the module buffer is libunkwz's. */
	data = kwz;
	length = (uint32_t)size;
	if (UNKWZ_Decode(&data, &length, UNKWZ_DECODE_MPEG) != UNKWZ_RESULT_OK)
		goto err;
	free(kwz);

	/* A short write (a full disk under the temporary file) must fail
	 * the load, not leave the loaders a truncated module. */
	if (length > 0 && fwrite(data, 1, length, out) == length &&
	    fflush(out) == 0)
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
