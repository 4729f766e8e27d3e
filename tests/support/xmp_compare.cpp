// SPDX-License-Identifier: Zlib
#include "support/xmp_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <limits>
#include <sstream>

namespace unkwz {
// Loads two module files through libxmp and lists where the songs differ, then also renders one to
// PCM. CompareXmpFiles holds two LibxmpModule objects and hands their module structures to
// CompareXmpModules, which passes one Differences collector through the counts, orders, channels,
// patterns, instruments and samples. A mismatch in a count is reported once, and the later steps
// walk just the part both modules have. Each difference carries an aspect, so that a test can
// allow for one kind and still fail on another.
LibxmpModule::LibxmpModule(const std::vector<uint8_t> &bytes) : context_(xmp_create_context()) {
  error = xmp_load_module_from_memory(context_, bytes.data(), static_cast<long>(bytes.size()));
  if (error == 0) {
    xmp_module_info info;
    xmp_get_module_info(context_, &info);
    // The pointer leads into data owned by the context, so it must not be used after this object
    // is gone.
    module = info.mod;
  }
}

LibxmpModule::~LibxmpModule() {
  // A module is released only after a successful load, and before the context that holds it is
  // freed.
  if (module != nullptr) xmp_release_module(context_);
  xmp_free_context(context_);
}

// These names appear in the square brackets that DescribeDifferences prints. The switch has no
// default label, so compilers that check enum switches can point out a new aspect without a name.
const char *AspectName(XmpAspect aspect) {
  switch (aspect) {
    case XmpAspect::kLoad: return "load";
    case XmpAspect::kTitle: return "title";
    case XmpAspect::kType: return "type";
    case XmpAspect::kCounts: return "counts";
    case XmpAspect::kOrders: return "orders";
    case XmpAspect::kChannels: return "channels";
    case XmpAspect::kPatterns: return "patterns";
    case XmpAspect::kInstruments: return "instruments";
    case XmpAspect::kSamples: return "samples";
    case XmpAspect::kSampleData: return "sample data";
    case XmpAspect::kSampleDataZeroTail: return "zeroed tail of the original";
    case XmpAspect::kPitchRounding: return "pitch rounding";
  }
  return "?";
}

// Sums the squares of the original and of the error over the values both vectors have; what one
// has beyond the other's end is ignored. Two empty vectors count as equal.
double SignalToNoiseDb(const std::vector<double> &original, const std::vector<double> &rebuilt) {
  double signal = 0, noise = 0;
  for (size_t k = 0; k < original.size() && k < rebuilt.size(); ++k) {
    signal += original[k] * original[k];
    noise += (original[k] - rebuilt[k]) * (original[k] - rebuilt[k]);
  }
  // This test comes before the one for silence: two silent samples have both sums at zero and must
  // count as equal, not as infinitely bad.
  if (noise == 0) return std::numeric_limits<double>::infinity();
  if (signal == 0) return -std::numeric_limits<double>::infinity();
  // For example, an original value of 1000 rebuilt as 990 gives 1000000 / 100 = 10000, which is 40
  // dB.
  return 10 * std::log10(signal / noise);
}

namespace {
// Gathers the differences in the order they are found. The comparison functions share one object
// by reference and add to it only on a mismatch, so an empty list means no difference was found.
class Differences {
 public:
  // Both values must have the same type, as T is deduced from each of them.
  template <typename T>
  void Field(XmpAspect aspect, const std::string &where, const char *field, const T &original, const T &rebuilt) {
    if (original == rebuilt) return;
    std::ostringstream text;
    // The unary plus promotes byte-sized fields to int; without it the stream would write them as
    // characters instead of numbers. The space is left out where there is no place name.
    text << where << (where.empty() ? "" : " ") << field << ": " << +original << " became " << +rebuilt;
    Add(aspect, text.str());
  }
  // Compares the characters, not the pointers, so both arguments must be null-terminated strings.
  void Text(XmpAspect aspect, const std::string &where, const char *field, const char *original, const char *rebuilt) {
    if (std::strcmp(original, rebuilt) == 0) return;
    Add(aspect, where + " " + field + ": \"" + original + "\" became \"" + rebuilt + "\"");
  }
  void Add(XmpAspect aspect, std::string detail) { list.push_back(XmpDifference{aspect, std::move(detail), sample}); }

  std::vector<XmpDifference> list;
  int sample = -1;  // the sample being compared, for the differences found in it
};

std::string Name(const char *what, int index) { return std::string(what) + " " + std::to_string(index); }

// Reports unequal counts here because the loops further on stop at the smaller count and would not
// mention the surplus entries.
void CompareCounts(Differences &d, const xmp_module &a, const xmp_module &b) {
  const XmpAspect k = XmpAspect::kCounts;
  d.Field(k, "", "patterns", a.pat, b.pat);
  d.Field(k, "", "channels", a.chn, b.chn);
  d.Field(k, "", "instruments", a.ins, b.ins);
  d.Field(k, "", "samples", a.smp, b.smp);
  d.Field(k, "", "orders", a.len, b.len);
  d.Field(k, "", "restart", a.rst, b.rst);
  d.Field(k, "", "speed", a.spd, b.spd);
  d.Field(k, "", "tempo", a.bpm, b.bpm);
  d.Field(k, "", "global volume", a.gvl, b.gvl);
}

void CompareOrdersAndChannels(Differences &d, const xmp_module &a, const xmp_module &b) {
  for (int o = 0; o < a.len && o < b.len; ++o) d.Field(XmpAspect::kOrders, Name("order", o), "pattern", a.xxo[o], b.xxo[o]);
  // The channel table is an array of fixed size, hence the third bound next to the two channel
  // counts.
  for (int c = 0; c < a.chn && c < b.chn && c < XMP_MAX_CHANNELS; ++c) {
    const std::string where = Name("channel", c);
    d.Field(XmpAspect::kChannels, where, "pan", a.xxc[c].pan, b.xxc[c].pan);
    d.Field(XmpAspect::kChannels, where, "volume", a.xxc[c].vol, b.xxc[c].vol);
    d.Field(XmpAspect::kChannels, where, "flags", a.xxc[c].flg, b.xxc[c].flg);
  }
}

void CompareEvent(Differences &d, const std::string &where, const xmp_event &a, const xmp_event &b) {
  const XmpAspect k = XmpAspect::kPatterns;
  d.Field(k, where, "note", a.note, b.note);
  d.Field(k, where, "instrument", a.ins, b.ins);
  d.Field(k, where, "volume", a.vol, b.vol);
  d.Field(k, where, "effect", a.fxt, b.fxt);
  d.Field(k, where, "parameter", a.fxp, b.fxp);
  d.Field(k, where, "second effect", a.f2t, b.f2t);
  d.Field(k, where, "second parameter", a.f2p, b.f2p);
}

// Compares what each channel plays, not how the tracks are numbered: a pattern's index table gives
// the track of a channel, and two modules may store equal tracks under different numbers.
void ComparePatterns(Differences &d, const xmp_module &a, const xmp_module &b) {
  const int channels = std::min(a.chn, b.chn);
  for (int p = 0; p < a.pat && p < b.pat; ++p) {
    const xmp_pattern &pa = *a.xxp[p], &pb = *b.xxp[p];
    d.Field(XmpAspect::kPatterns, Name("pattern", p), "rows", pa.rows, pb.rows);
    for (int c = 0; c < channels; ++c) {
      const xmp_track &ta = *a.xxt[pa.index[c]], &tb = *b.xxt[pb.index[c]];
      // A track has a row count of its own, so the loop is bounded by both patterns and both
      // tracks before an event is read.
      for (int r = 0; r < pa.rows && r < pb.rows && r < ta.rows && r < tb.rows; ++r) {
        CompareEvent(d, Name("pattern", p) + Name(" channel", c) + Name(" row", r), ta.event[r], tb.event[r]);
      }
    }
  }
}

void CompareEnvelope(Differences &d, const std::string &where, const xmp_envelope &a, const xmp_envelope &b) {
  const XmpAspect k = XmpAspect::kInstruments;
  d.Field(k, where, "flags", a.flg, b.flg);
  d.Field(k, where, "points", a.npt, b.npt);
  d.Field(k, where, "scale", a.scl, b.scl);
  d.Field(k, where, "sustain start", a.sus, b.sus);
  d.Field(k, where, "sustain end", a.sue, b.sue);
  d.Field(k, where, "loop start", a.lps, b.lps);
  d.Field(k, where, "loop end", a.lpe, b.lpe);
  // Points lie in the array as pairs of tick and value. With 3 points against 2, the loop covers
  // indexes 0 to 3, which are the two shared points; the surplus one shows in the "points" field
  // above.
  for (int i = 0; i < 2 * a.npt && i < 2 * b.npt && i < XMP_MAX_ENV_POINTS * 2; ++i) {
    d.Field(k, where, i % 2 ? "value" : "tick", a.data[i], b.data[i]);
  }
}

// Joins transpose and finetune into one number, so that a rounding step across a semitone border
// is seen as small. Transpose 0 with finetune 127 is 127, transpose 1 with finetune 0 is 128: with
// a tolerance of 1 that is one kPitchRounding difference instead of two kInstruments ones.
void ComparePitch(Differences &d, const std::string &where, const xmp_subinstrument &a, const xmp_subinstrument &b,
                  int tolerance) {
  const int pitch_a = 128 * a.xpo + a.fin, pitch_b = 128 * b.xpo + b.fin;
  // With the default tolerance of 0 this branch is never taken, and the two fields are compared on
  // their own.
  if (pitch_a != pitch_b && std::abs(pitch_a - pitch_b) <= tolerance) {
    d.Field(XmpAspect::kPitchRounding, where, "pitch in 1/128 semitones", pitch_a, pitch_b);
    return;
  }
  d.Field(XmpAspect::kInstruments, where, "transpose", a.xpo, b.xpo);
  d.Field(XmpAspect::kInstruments, where, "finetune", a.fin, b.fin);
}

// Apart from the pitch, which has a tolerance, the fields have to match exactly.
void CompareSubInstrument(Differences &d, const std::string &where, const xmp_subinstrument &a,
                          const xmp_subinstrument &b, const XmpCompareOptions &options) {
  const XmpAspect k = XmpAspect::kInstruments;
  d.Field(k, where, "volume", a.vol, b.vol);
  d.Field(k, where, "global volume", a.gvl, b.gvl);
  d.Field(k, where, "pan", a.pan, b.pan);
  ComparePitch(d, where, a, b, options.pitch_tolerance);
  d.Field(k, where, "vibrato waveform", a.vwf, b.vwf);
  d.Field(k, where, "vibrato depth", a.vde, b.vde);
  d.Field(k, where, "vibrato rate", a.vra, b.vra);
  d.Field(k, where, "vibrato sweep", a.vsw, b.vsw);
  d.Field(k, where, "random variation", a.rvv, b.rvv);
  d.Field(k, where, "sample", a.sid, b.sid);
  d.Field(k, where, "new note action", a.nna, b.nna);
  d.Field(k, where, "duplicate check", a.dct, b.dct);
  d.Field(k, where, "duplicate action", a.dca, b.dca);
  d.Field(k, where, "filter cutoff", a.ifc, b.ifc);
  d.Field(k, where, "filter resonance", a.ifr, b.ifr);
}

void CompareInstruments(Differences &d, const xmp_module &a, const xmp_module &b, const XmpCompareOptions &options) {
  const XmpAspect k = XmpAspect::kInstruments;
  for (int i = 0; i < a.ins && i < b.ins; ++i) {
    const xmp_instrument &ia = a.xxi[i], &ib = b.xxi[i];
    const std::string where = Name("instrument", i);
    d.Text(k, where, "name", ia.name, ib.name);
    d.Field(k, where, "volume", ia.vol, ib.vol);
    d.Field(k, where, "sub-instruments", ia.nsm, ib.nsm);
    d.Field(k, where, "fadeout", ia.rls, ib.rls);
    CompareEnvelope(d, where + " volume envelope", ia.aei, ib.aei);
    CompareEnvelope(d, where + " pan envelope", ia.pei, ib.pei);
    CompareEnvelope(d, where + " pitch envelope", ia.fei, ib.fei);
    // The whole key map is compared, whatever number of sub-instruments there is.
    for (int key = 0; key < XMP_MAX_KEYS; ++key) {
      d.Field(k, where + Name(" key", key), "sub-instrument", ia.map[key].ins, ib.map[key].ins);
      d.Field(k, where + Name(" key", key), "transpose", ia.map[key].xpo, ib.map[key].xpo);
    }
    for (int s = 0; s < ia.nsm && s < ib.nsm; ++s) CompareSubInstrument(d, where + Name(" sub", s), ia.sub[s], ib.sub[s], options);
  }
}

// Gives the values of both sample widths on the 16-bit scale: the 8-bit value -128 becomes -32768
// and 127 becomes 32512.
std::vector<double> Values(const xmp_sample &s) {
  // A negative length would turn into a huge size in the cast, so it is raised to 0 first.
  std::vector<double> values(static_cast<size_t>(std::max(s.len, 0)));
  for (size_t k = 0; k < values.size(); ++k) {
    if (s.flg & XMP_SAMPLE_16BIT) {
      int16_t v;
      // The data is a byte pointer; copying the two bytes avoids an unaligned read through an
      // int16_t pointer.
      std::memcpy(&v, s.data + 2 * k, 2);
      values[k] = v;
    } else {
      values[k] = 256.0 * static_cast<int8_t>(s.data[k]);
    }
  }
  return values;
}

void CompareSampleData(Differences &d, const std::string &where, const xmp_sample &a, const xmp_sample &b,
                       const XmpCompareOptions &options) {
  // The exclusive or leaves the 16-bit flag set only where the widths differ. Lengths and widths
  // must agree from here on, because one byte count serves both buffers.
  if (a.len != b.len || ((a.flg ^ b.flg) & XMP_SAMPLE_16BIT) || a.len <= 0) return;  // told as a sample difference
  if (a.data == nullptr || b.data == nullptr) {
    // Adds a difference only if one side has data and the other has none; two missing buffers
    // count as equal.
    d.Field(XmpAspect::kSampleData, where, "has data", a.data != nullptr, b.data != nullptr);
    return;
  }
  const size_t bytes = static_cast<size_t>(a.len) * ((a.flg & XMP_SAMPLE_16BIT) ? 2 : 1);
  if (options.exact_sample_data) {
    size_t k = 0;
    while (k < bytes && a.data[k] == b.data[k]) ++k;
    if (k == bytes) return;
    // From the first differing byte on, only the original is checked for zeros. Original 5 6 0 0
    // against 5 6 7 8 differs from byte 2 and is a zeroed tail; original 5 6 0 9 is an ordinary
    // data difference.
    size_t zero_from = k;
    while (zero_from < bytes && a.data[zero_from] == 0) ++zero_from;
    const bool zero_tail = zero_from == bytes;
    d.Add(zero_tail ? XmpAspect::kSampleDataZeroTail : XmpAspect::kSampleData,
          where + " differs from byte " + std::to_string(k) + " of " + std::to_string(bytes));
    return;
  }
  const double snr = SignalToNoiseDb(Values(a), Values(b));
  // Written as a negated comparison so that a NaN fails too. Equal data gives +infinity and passes
  // any finite limit.
  if (!(snr >= options.min_snr_db)) {
    d.Add(XmpAspect::kSampleData, where + " signal-to-noise " + std::to_string(snr) + " dB");
  }
}

void CompareSamples(Differences &d, const xmp_module &a, const xmp_module &b, const XmpCompareOptions &options) {
  const XmpAspect k = XmpAspect::kSamples;
  for (int s = 0; s < a.smp && s < b.smp; ++s) {
    const xmp_sample &sa = a.xxs[s], &sb = b.xxs[s];
    const std::string where = Name("sample", s);
    // Differences added from here on carry this sample's index, until the next round or the reset
    // after the loop.
    d.sample = s;
    d.Text(k, where, "name", sa.name, sb.name);
    d.Field(k, where, "length", sa.len, sb.len);
    d.Field(k, where, "loop start", sa.lps, sb.lps);
    d.Field(k, where, "loop end", sa.lpe, sb.lpe);
    d.Field(k, where, "flags", sa.flg, sb.flg);
    CompareSampleData(d, where, sa, sb, options);
  }
  d.sample = -1;
}
}  // namespace

// The difference list comes out in the order of these calls, which also decides what
// DescribeDifferences shows within its limit.
std::vector<XmpDifference> CompareXmpModules(const xmp_module &original, const xmp_module &rebuilt,
                                             const XmpCompareOptions &options) {
  Differences d;
  d.Text(XmpAspect::kTitle, "module", "title", original.name, rebuilt.name);
  if (options.compare_type) d.Text(XmpAspect::kType, "module", "type", original.type, rebuilt.type);
  CompareCounts(d, original, rebuilt);
  CompareOrdersAndChannels(d, original, rebuilt);
  ComparePatterns(d, original, rebuilt);
  CompareInstruments(d, original, rebuilt, options);
  CompareSamples(d, original, rebuilt, options);
  return d.list;
}

std::vector<XmpDifference> CompareXmpFiles(const std::vector<uint8_t> &original, const std::vector<uint8_t> &rebuilt,
                                           const XmpCompareOptions &options) {
  // Both objects must live until the comparison returns, as the modules belong to their contexts.
  // If neither file loads, only the original is reported.
  const LibxmpModule a(original), b(rebuilt);
  if (a.module == nullptr) return {XmpDifference{XmpAspect::kLoad, "libxmp cannot load the original"}};
  if (b.module == nullptr) return {XmpDifference{XmpAspect::kLoad, "libxmp cannot load the rebuilt module"}};
  return CompareXmpModules(*a.module, *b.module, options);
}

std::vector<int16_t> RenderWithLibxmp(const std::vector<uint8_t> &module, double seconds) {
  constexpr int kRate = 44100;
  std::vector<int16_t> pcm;
  // libxmp draws IT instruments' random volume and pan swings from the C
  // library's generator: the same seed for every render, or a song with
  // swings never plays the same twice.
  std::srand(1);
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) != 0) {
    xmp_free_context(context);
    return pcm;
  }
  if (xmp_start_player(context, kRate, 0) == 0) {
    // Counts 16-bit values, two per frame: 0.5 seconds are 22050 frames and so 44100 values.
    // Truncating before doubling keeps the total to whole frames.
    const size_t total = static_cast<size_t>(seconds * kRate) * 2;
    std::vector<int16_t> chunk(4096);
    while (pcm.size() < total) {
      // The last request is shortened so that the result never exceeds the total. libxmp takes the
      // size in bytes, hence the factor in the call.
      const size_t take = std::min(chunk.size(), total - pcm.size());
      // The loop limit of 1 makes libxmp report the end after one pass of the song, which leaves
      // the loop with less than the total.
      if (xmp_play_buffer(context, chunk.data(), static_cast<int>(take * sizeof(int16_t)), 1) != 0) break;
      pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
    }
    xmp_end_player(context);
  }
  // Reached whether or not the player started, since the module is loaded in both cases; the
  // player has to be ended before this.
  xmp_release_module(context);
  xmp_free_context(context);
  return pcm;
}

// The first line gives the full count even when the limit cuts the list: 20 differences with a
// limit of 12 print "20 difference(s)" and 12 entries.
std::string DescribeDifferences(const std::vector<XmpDifference> &differences, size_t limit) {
  std::ostringstream text;
  text << differences.size() << " difference(s)";
  for (size_t i = 0; i < differences.size() && i < limit; ++i) {
    text << "\n  [" << AspectName(differences[i].aspect) << "] " << differences[i].detail;
  }
  return text.str();
}

}  // namespace unkwz
