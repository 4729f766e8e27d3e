/* SPDX-License-Identifier: Zlib */
/* A library that is named libmpg123.so.0 but has none of its functions:
   what the MPEG decoder must treat as libmpg123 not being there. */
int unkwz_not_libmpg123(void) { return 0; }
