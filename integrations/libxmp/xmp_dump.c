/* SPDX-License-Identifier: Zlib */
/*
 * Prints what libxmp makes of a file and renders the start of it, so that two
 * loads can be compared from the outside: the KWZ-aware libxmp given the KWZ
 * file and given the module rebuilt from it must print and render the same.
 * Built against the system's libxmp, it shows that libxmp refuses KWZ files.
 *
 *   xmp_dump FILE [PCM-OUT [SECONDS]]
 *
 * Standard output gets the module info: the format, the counts, the names,
 * the MD5 digest of the module bytes libxmp loaded, digests of the pattern
 * events and the sample data. PCM-OUT gets SECONDS (default 10) of 44.1 kHz
 * 16-bit stereo as libxmp renders it, little-endian on every host (as in a
 * WAV file). Exit status: 0 when the file loaded,
 * 3 when libxmp refused it (the error code is printed), 2 on a usage or
 * system error.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <xmp.h>

/* libxmp 4.6 seeds its player's random numbers (IT's random volume and pan
   variation, the random vibrato waveform) from time() when a context is
   made, so two runs a second apart render such a song differently. The
   renders here are compared byte for byte: this program gives libxmp a
   clock that stands still (a definition in the program takes the place of
   the C library's for libxmp.so too). MinGW's time() is an inline function
   of its header, which no definition can take the place of; the Windows
   builds link Debian's libxmp 4.5, which does not read the clock. */
#ifndef _WIN32
time_t time(time_t *now) {
  if (now != NULL) *now = 0;
  return 0;
}
#endif

#define RATE 44100

/* FNV-1a, enough to tell two byte streams apart in a printed line. */
static uint64_t fnv1a(uint64_t hash, const void *data, size_t size) {
  const unsigned char *bytes = (const unsigned char *)data;
  for (size_t i = 0; i < size; i++) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}
#define FNV_START 0xcbf29ce484222325ull

/* Names are fixed-size fields that may hold anything: printed escaped. */
static void print_name(const char *label, int index, const char *name, size_t size) {
  printf("%s", label);
  if (index >= 0) printf(" %d", index);
  printf(" \"");
  for (size_t i = 0; i < size && name[i] != '\0'; i++) {
    unsigned char c = (unsigned char)name[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') putchar(c);
    else printf("\\x%02x", c);
  }
  printf("\"\n");
}

static void print_envelope(const char *label, const struct xmp_envelope *env) {
  printf("  %s flg %d npt %d scl %d sus %d %d lp %d %d", label, env->flg, env->npt, env->scl,
         env->sus, env->sue, env->lps, env->lpe);
  for (int i = 0; i < env->npt && i < XMP_MAX_ENV_POINTS; i++)
    printf(" %d:%d", env->data[2 * i], env->data[2 * i + 1]);
  printf("\n");
}

static void print_module(xmp_context context) {
  struct xmp_module_info info;
  xmp_get_module_info(context, &info);
  const struct xmp_module *mod = info.mod;

  printf("md5 ");
  for (int i = 0; i < 16; i++) printf("%02x", info.md5[i]);
  printf("\n");
  print_name("name", -1, mod->name, sizeof mod->name);
  print_name("type", -1, mod->type, sizeof mod->type);
  printf("pat %d trk %d chn %d ins %d smp %d spd %d bpm %d len %d rst %d gvl %d vol_base %d\n",
         mod->pat, mod->trk, mod->chn, mod->ins, mod->smp, mod->spd, mod->bpm, mod->len, mod->rst,
         mod->gvl, info.vol_base);
  printf("orders");
  for (int i = 0; i < mod->len && i < XMP_MAX_MOD_LENGTH; i++) printf(" %d", mod->xxo[i]);
  printf("\n");
  for (int i = 0; i < mod->chn && i < XMP_MAX_CHANNELS; i++)
    printf("channel %d pan %d vol %d flg %d\n", i, mod->xxc[i].pan, mod->xxc[i].vol, mod->xxc[i].flg);

  uint64_t events = FNV_START;
  for (int p = 0; p < mod->pat; p++) {
    const struct xmp_pattern *pattern = mod->xxp[p];
    events = fnv1a(events, &pattern->rows, sizeof pattern->rows);
    for (int c = 0; c < mod->chn; c++) {
      const struct xmp_track *track = mod->xxt[pattern->index[c]];
      for (int r = 0; r < track->rows; r++) {
        const struct xmp_event *e = &track->event[r];
        const unsigned char cell[7] = {e->note, e->ins, e->vol, e->fxt, e->fxp, e->f2t, e->f2p};
        events = fnv1a(events, cell, sizeof cell);
      }
    }
  }
  printf("events %016llx\n", (unsigned long long)events);

  for (int i = 0; i < mod->ins; i++) {
    const struct xmp_instrument *ins = &mod->xxi[i];
    print_name("instrument", i, ins->name, sizeof ins->name);
    printf("  vol %d nsm %d rls %d\n", ins->vol, ins->nsm, ins->rls);
    print_envelope("aei", &ins->aei);
    print_envelope("pei", &ins->pei);
    print_envelope("fei", &ins->fei);
    uint64_t map = fnv1a(FNV_START, ins->map, sizeof ins->map);
    printf("  map %016llx\n", (unsigned long long)map);
    for (int s = 0; s < ins->nsm; s++) {
      const struct xmp_subinstrument *sub = &ins->sub[s];
      printf("  sub %d vol %d gvl %d pan %d xpo %d fin %d vwf %d vde %d vra %d vsw %d rvv %d sid %d"
             " nna %d dct %d dca %d ifc %d ifr %d\n",
             s, sub->vol, sub->gvl, sub->pan, sub->xpo, sub->fin, sub->vwf, sub->vde, sub->vra,
             sub->vsw, sub->rvv, sub->sid, sub->nna, sub->dct, sub->dca, sub->ifc, sub->ifr);
    }
  }
  for (int i = 0; i < mod->smp; i++) {
    const struct xmp_sample *smp = &mod->xxs[i];
    print_name("sample", i, smp->name, sizeof smp->name);
    size_t bytes = (size_t)smp->len * ((smp->flg & XMP_SAMPLE_16BIT) ? 2 : 1);
    uint64_t data = smp->data != NULL ? fnv1a(FNV_START, smp->data, bytes) : 0;
    printf("  len %d lps %d lpe %d flg %d data %016llx\n", smp->len, smp->lps, smp->lpe, smp->flg,
           (unsigned long long)data);
  }
  if (info.comment != NULL) print_name("comment", -1, info.comment, (size_t)-1);
  printf("sequences %d\n", info.num_sequences);
  for (int i = 0; i < info.num_sequences; i++)
    printf("sequence %d entry %d duration %d\n", i, info.seq_data[i].entry_point,
           info.seq_data[i].duration);
}

static int render(xmp_context context, const char *path, int seconds) {
  FILE *out = fopen(path, "wb");
  if (out == NULL) return -1;
  if (xmp_start_player(context, RATE, 0) != 0) {
    fclose(out);
    return -1;
  }
  static short buffer[4096];
  static unsigned char bytes[sizeof buffer];
  long remaining = (long)seconds * RATE * 2 * (long)sizeof(short);
  int ok = 1;
  while (remaining > 0 && ok) {
    int chunk = remaining < (long)sizeof buffer ? (int)remaining : (int)sizeof buffer;
    /* loop 0: a song that ends starts again, so every render has the
       same length */
    if (xmp_play_buffer(context, buffer, chunk, 0) != 0) break;
    /* libxmp mixes in host order; the file is little-endian. */
    for (int i = 0; i < chunk / 2; i++) {
      const unsigned value = (unsigned short)buffer[i];
      bytes[2 * i] = (unsigned char)(value & 0xFF);
      bytes[2 * i + 1] = (unsigned char)(value >> 8);
    }
    ok = fwrite(bytes, 1, (size_t)chunk, out) == (size_t)chunk;
    remaining -= chunk;
  }
  xmp_end_player(context);
  if (fclose(out) != 0) ok = 0;
  return ok && remaining == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: %s FILE [PCM-OUT [SECONDS]]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 3 ? atoi(argv[3]) : 10;

  printf("libxmp %s\n", xmp_version);
  struct xmp_test_info test;
  int tested = xmp_test_module(argv[1], &test);
  if (tested == 0) {
    print_name("test name", -1, test.name, sizeof test.name);
    print_name("test type", -1, test.type, sizeof test.type);
  } else {
    printf("test error %d\n", tested);
  }

  xmp_context context = xmp_create_context();
  if (context == NULL) return 2;
  int loaded = xmp_load_module(context, argv[1]);
  if (loaded != 0) {
    printf("load error %d\n", loaded);
    xmp_free_context(context);
    return 3;
  }
  print_module(context);

  int status = 0;
  if (argc > 2 && render(context, argv[2], seconds) != 0) {
    fprintf(stderr, "%s: cannot render to %s\n", argv[1], argv[2]);
    status = 2;
  }
  xmp_release_module(context);
  xmp_free_context(context);
  return status;
}
