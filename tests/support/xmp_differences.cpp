/*
 * Loads two module files from memory with libxmp and lists in words every place found where the
 * second departs from the first. XmpDifferences drives it: header values come first, and a
 * mismatch there ends the comparison, because the later loops index both modules by the first
 * one's counts. Orders, channels, pattern cells, instruments and samples follow, all writing to
 * one shared Differences list. Sample values are compared byte for byte or, when a minimum ratio
 * is set, by signal-to-noise.
 */
#include "support/xmp_differences.h"

#include <xmp.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace unkwz {
namespace {
// Owns one libxmp context for the length of a comparison. info.mod points into that context, so it
// may be used only while this object lives and only when ok is true.
struct Loaded {
  xmp_context context = xmp_create_context();
  xmp_module_info info{};
  bool ok = false;
  explicit Loaded(const std::vector<uint8_t> &bytes) {
    ok = xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) == 0;
    if (ok) xmp_get_module_info(context, &info);
  }
  ~Loaded() {
    // Only a successful load leaves a module to release; the context itself is freed in both
    // cases.
    if (ok) xmp_release_module(context);
    xmp_free_context(context);
  }
};

// Collects messages in the order the checks run. Add and Text stop at 40 entries, so a badly
// different module doesn't flood the test output; a list of 40 may therefore stand for more.
struct Differences {
  std::vector<std::string> list;
  void Add(const std::string &where, long expected, long actual) {
    if (expected != actual && list.size() < 40)
      list.push_back(where + ": " + std::to_string(expected) + " became " + std::to_string(actual));
  }
  void Text(const std::string &where, const char *expected, const char *actual) {
    if (std::strcmp(expected, actual) != 0 && list.size() < 40)
      list.push_back(where + ": \"" + expected + "\" became \"" + actual + "\"");
  }
};

void Envelope(Differences &d, const std::string &where, const xmp_envelope &a, const xmp_envelope &b) {
  d.Add(where + " flags", a.flg, b.flg);
  // With both envelopes off their points have no effect on the song, so leftovers in them don't
  // count. If only one is on, the flags entry is already there and the points are still compared.
  if (!(a.flg & XMP_ENVELOPE_ON) && !(b.flg & XMP_ENVELOPE_ON)) return;
  d.Add(where + " points", a.npt, b.npt);
  d.Add(where + " sustain", a.sus, b.sus);
  d.Add(where + " sustain end", a.sue, b.sue);
  d.Add(where + " loop start", a.lps, b.lps);
  d.Add(where + " loop end", a.lpe, b.lpe);
  // Each point takes two values, position and level, so 3 points compare data 0 to 5. The second
  // bound keeps the index inside the fixed array.
  for (int k = 0; k < 2 * a.npt && k < 2 * XMP_MAX_ENV_POINTS; ++k) d.Add(where + " data " + std::to_string(k), a.data[k], b.data[k]);
}

// Reads both samples with the length and width of the first, so the caller must have checked that
// lengths and flags agree and that neither data pointer is null.
double SampleSnr(const xmp_sample &a, const xmp_sample &b) {
  const bool sixteen = a.flg & XMP_SAMPLE_16BIT;
  double signal = 0, noise = 0;
  for (int k = 0; k < a.len; ++k) {
    double x, y;
    if (sixteen) {
      int16_t p, q;
      // The data is a plain byte buffer, so memcpy picks out the 16-bit values without relying on
      // alignment.
      std::memcpy(&p, a.data + 2 * k, 2);
      std::memcpy(&q, b.data + 2 * k, 2);
      x = p, y = q;
    } else {
      x = static_cast<int8_t>(a.data[k]) * 256.0, y = static_cast<int8_t>(b.data[k]) * 256.0;
    }
    signal += x * x;
    noise += (x - y) * (x - y);
  }
  // Tested before the signal, so two equal silent samples count as a perfect match. The values
  // 1000 and -1000 stand for the infinities that the division or the logarithm would give.
  if (noise == 0) return 1000;
  if (signal == 0) return -1000;
  // A signal sum of 1000000 against a noise sum of 100 gives 10 * log10(10000) = 40 dB.
  return 10 * std::log10(signal / noise);
}
}  // namespace

std::vector<std::string> XmpDifferences(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &actual,
                                        const XmpDiffOptions &options) {
  Loaded x(expected), y(actual);
  if (!x.ok) return {"libxmp cannot load the original"};
  if (!y.ok) return {"libxmp cannot load the rebuilt module"};
  const xmp_module &a = *x.info.mod, &b = *y.info.mod;
  Differences d;
  d.Text("name", a.name, b.name);
  if (options.module_type) d.Text("type", a.type, b.type);
  d.Add("patterns", a.pat, b.pat);
  d.Add("channels", a.chn, b.chn);
  d.Add("instruments", a.ins, b.ins);
  d.Add("samples", a.smp, b.smp);
  d.Add("speed", a.spd, b.spd);
  d.Add("tempo", a.bpm, b.bpm);
  d.Add("length", a.len, b.len);
  d.Add("restart", a.rst, b.rst);
  d.Add("global volume", a.gvl, b.gvl);
  if (!d.list.empty()) return d.list;
  for (int o = 0; o < a.len; ++o) d.Add("order " + std::to_string(o), a.xxo[o], b.xxo[o]);
  for (int c = 0; c < a.chn; ++c) {
    const std::string where = "channel " + std::to_string(c);
    d.Add(where + " pan", a.xxc[c].pan, b.xxc[c].pan);
    d.Add(where + " volume", a.xxc[c].vol, b.xxc[c].vol);
    d.Add(where + " flags", a.xxc[c].flg, b.xxc[c].flg);
  }
  for (int p = 0; p < a.pat; ++p) {
    const xmp_pattern &pa = *a.xxp[p], &pb = *b.xxp[p];
    d.Add("pattern " + std::to_string(p) + " rows", pa.rows, pb.rows);
    // Rows no longer pair up, and one track may be shorter than the other, so the cells are left
    // alone.
    if (pa.rows != pb.rows) continue;
    for (int c = 0; c < a.chn; ++c) {
      // A pattern refers to its tracks by number. Going through each module's own index lets two
      // files number or share tracks differently and still match.
      const xmp_track &ta = *a.xxt[pa.index[c]], &tb = *b.xxt[pb.index[c]];
      for (int r = 0; r < pa.rows; ++r) {
        const xmp_event &ea = ta.event[r], &eb = tb.event[r];
        // The first seven bytes of an event are the seven fields compared below; the flag byte
        // after them is left out. Equal cells skip the building of strings.
        if (std::memcmp(&ea, &eb, 7) == 0) continue;
        const std::string where = "pattern " + std::to_string(p) + " row " + std::to_string(r) + " channel " + std::to_string(c);
        d.Add(where + " note", ea.note, eb.note);
        d.Add(where + " instrument", ea.ins, eb.ins);
        d.Add(where + " volume", ea.vol, eb.vol);
        d.Add(where + " effect", ea.fxt, eb.fxt);
        d.Add(where + " parameter", ea.fxp, eb.fxp);
        d.Add(where + " second effect", ea.f2t, eb.f2t);
        d.Add(where + " second parameter", ea.f2p, eb.f2p);
      }
    }
  }
  for (int i = 0; i < a.ins; ++i) {
    const xmp_instrument &ia = a.xxi[i], &ib = b.xxi[i];
    const std::string where = "instrument " + std::to_string(i + 1);
    d.Text(where + " name", ia.name, ib.name);
    d.Add(where + " volume", ia.vol, ib.vol);
    d.Add(where + " samples", ia.nsm, ib.nsm);
    d.Add(where + " fade-out", ia.rls, ib.rls);
    Envelope(d, where + " volume envelope", ia.aei, ib.aei);
    Envelope(d, where + " pan envelope", ia.pei, ib.pei);
    Envelope(d, where + " pitch envelope", ia.fei, ib.fei);
    for (int k = 0; k < XMP_MAX_KEYS; ++k) {
      d.Add(where + " key " + std::to_string(k) + " sample", ia.map[k].ins, ib.map[k].ins);
      d.Add(where + " key " + std::to_string(k) + " transpose", ia.map[k].xpo, ib.map[k].xpo);
    }
    // The loop below takes its bound from the first instrument, so unequal counts would read past
    // the other's array.
    if (ia.nsm != ib.nsm) continue;
    for (int k = 0; k < ia.nsm; ++k) {
      const xmp_subinstrument &sa = ia.sub[k], &sb = ib.sub[k];
      const std::string w = where + " sub " + std::to_string(k);
      d.Add(w + " volume", sa.vol, sb.vol);
      d.Add(w + " global volume", sa.gvl, sb.gvl);
      d.Add(w + " pan", sa.pan, sb.pan);
      d.Add(w + " transpose", sa.xpo, sb.xpo);
      d.Add(w + " finetune", sa.fin, sb.fin);
      d.Add(w + " vibrato waveform", sa.vwf, sb.vwf);
      d.Add(w + " vibrato depth", sa.vde, sb.vde);
      d.Add(w + " vibrato rate", sa.vra, sb.vra);
      d.Add(w + " vibrato sweep", sa.vsw, sb.vsw);
      d.Add(w + " random variation", sa.rvv, sb.rvv);
      d.Add(w + " sample", sa.sid, sb.sid);
      d.Add(w + " new note action", sa.nna, sb.nna);
      d.Add(w + " duplicate check", sa.dct, sb.dct);
      d.Add(w + " duplicate action", sa.dca, sb.dca);
      d.Add(w + " filter cutoff", sa.ifc, sb.ifc);
      d.Add(w + " filter resonance", sa.ifr, sb.ifr);
    }
  }
  for (int s = 0; s < a.smp; ++s) {
    const xmp_sample &sa = a.xxs[s], &sb = b.xxs[s];
    const std::string where = "sample " + std::to_string(s + 1);
    d.Text(where + " name", sa.name, sb.name);
    d.Add(where + " length", sa.len, sb.len);
    d.Add(where + " flags", sa.flg, sb.flg);
    const bool looped = sa.flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_SLOOP);
    if (looped) {
      d.Add(where + " loop start", sa.lps, sb.lps);
      d.Add(where + " loop end", sa.lpe, sb.lpe);
    }
    // Unequal lengths or flags have been reported above, and the data could not be compared value
    // by value.
    if (!options.sample_data || sa.len != sb.len || sa.flg != sb.flg || sa.len == 0) continue;
    if (sa.data == nullptr || sb.data == nullptr) {
      // Adds an entry only when one side has data and the other has none; two null pointers
      // compare equal.
      d.Add(where + " data present", sa.data != nullptr, sb.data != nullptr);
      continue;
    }
    if (options.min_snr_db != 0) {
      const double snr = SampleSnr(sa, sb);
      if (snr < options.min_snr_db) d.list.push_back(where + ": signal-to-noise " + std::to_string(snr) + " dB");
      continue;
    }
    // A player may rewrite what follows a ping-pong loop for its own use.
    const int frames = (sa.flg & XMP_SAMPLE_LOOP_BIDIR) ? sa.lpe : sa.len;
    // Lengths and loop ends count sample values, not bytes: 100 values of 16 bits make 200 bytes.
    const size_t bytes = static_cast<size_t>(frames) * ((sa.flg & XMP_SAMPLE_16BIT) ? 2 : 1);
    if (std::memcmp(sa.data, sb.data, bytes) != 0) {
      // The search needs no bound, since memcmp has just found a difference within the range.
      size_t k = 0;
      while (sa.data[k] == sb.data[k]) ++k;
      d.list.push_back(where + ": data differs from byte " + std::to_string(k));
    }
  }
  return d.list;
}

}  // namespace unkwz
