// SPDX-License-Identifier: Zlib
// Ogg Vorbis sample blocks, with header packets that may be shared between
// samples: a sample flagged LOSSY | PREDICTION stores only its audio pages,
// and the header pages are the first bytes of another sample's block.
#include <cstring>

#include "core/heap.h"
#include "samples/codecs.h"
#include "samples/ogg_reader.h"
#include "samples/vorbis_pcm.h"

namespace unkwz {
namespace {

// The shared header bytes followed by the sample's own block, in one new
// buffer; none when it cannot be allocated.
uint8_t *JoinHeaderAndBlock(ByteView header, ByteView block, uint32_t *length) {
  const uint64_t total = static_cast<uint64_t>(header.size) + block.size;
  if (total > kMaxAllocation) return nullptr;
  auto *joined = static_cast<uint8_t *>(HeapAlloc(static_cast<size_t>(total)));
  if (joined == nullptr) return nullptr;
  if (header.size != 0) std::memcpy(joined, header.data, header.size);
  if (block.size != 0) std::memcpy(joined + header.size, block.data, block.size);
  *length = static_cast<uint32_t>(total);
  return joined;
}

// libvorbis builds each codebook of a setup header with an array of 8 bytes
// per entry on the stack, and spends time in proportion to the entries; an
// ordered codebook states its entries in a few bits, so a setup of a few
// dozen bytes can ask for 2^23 entries: a crash on any stack, and a second
// of work for every sample that uses the header. The encoders' largest
// codebook has 6561 entries and their largest setup 11813 in all, so setups
// beyond these bounds are refused before libvorbis sees them.
constexpr long kMaxCodebookEntries = 8192;
constexpr long kMaxSetupEntries = 32768;

int BitLength(long v) {
  int bits = 0;
  for (; v > 0; v >>= 1) ++bits;
  return bits;
}

// Values of a lookup-type-1 codebook: the largest r of at least 1 with
// r^dim <= entries (none for no entries).
long LookupOneValues(long entries, long dim) {
  if (entries < 1) return 0;
  long r = 1;
  for (;;) {
    // (r + 1)^dim, stopping as soon as it passes entries.
    long power = 1;
    for (long i = 0; i < dim && power <= entries; ++i) power *= r + 1;
    if (power > entries) return r;
    ++r;
  }
}

// Passes over `bits` bits; false when the packet ends first.
bool SkipBits(oggpack_buffer &b, long bits) {
  const long left = b.storage * 8 - oggpack_bits(&b);
  if (bits < 0 || bits > left) return false;
  while (bits > 0) {
    const int step = bits > (1 << 20) ? (1 << 20) : static_cast<int>(bits);
    oggpack_adv(&b, step);
    bits -= step;
  }
  return true;
}

// Walks one codebook as the setup header lays it out, adding its entries to
// *total. False for a codebook that is too large or that cannot be followed
// (libvorbis would refuse those anyway).
bool CodebookWithinLimits(oggpack_buffer &b, long *total) {
  if (oggpack_read(&b, 24) != 0x564342) return false;
  const long dim = oggpack_read(&b, 16);
  const long entries = oggpack_read(&b, 24);
  if (dim < 0 || entries < 0 || BitLength(dim) + BitLength(entries) > 24) return false;
  *total += entries;
  if (entries > kMaxCodebookEntries || *total > kMaxSetupEntries) return false;
  const long ordered = oggpack_read(&b, 1);
  if (ordered == 0) {
    const long sparse = oggpack_read(&b, 1);
    for (long i = 0; i < entries; ++i) {
      if (sparse == 1 && oggpack_read(&b, 1) != 1) continue;
      if (oggpack_read(&b, 5) < 0) return false;
    }
  } else {
    long length = oggpack_read(&b, 5) + 1;
    for (long i = 0; i < entries; ++length) {
      const long run = oggpack_read(&b, BitLength(entries - i));
      if (run < 0 || length > 32 || run > entries - i) return false;
      i += run;
    }
  }
  const long lookup = oggpack_read(&b, 4);
  if (lookup == 0) return true;
  if (lookup != 1 && lookup != 2) return false;
  if (!SkipBits(b, 64)) return false;  // minimum and delta
  const long value_bits = oggpack_read(&b, 4) + 1;
  if (oggpack_read(&b, 1) < 0 || dim == 0) return false;
  const long values = lookup == 1 ? LookupOneValues(entries, dim) : entries * dim;
  return SkipBits(b, values * value_bits);
}

// True unless `packet` is a setup header whose codebooks pass the bounds;
// *entries gets the codebook entries it declares (0 for other packets).
bool SetupWithinLimits(const ogg_packet &packet, long *entries) {
  *entries = 0;
  if (packet.bytes < 1 || packet.packet[0] != 5) return true;  // not the setup header
  oggpack_buffer b;
  oggpack_readinit(&b, packet.packet, static_cast<int>(packet.bytes));
  for (int i = 0; i < 7; ++i) oggpack_read(&b, 8);  // packet type and "vorbis"
  const long books = oggpack_read(&b, 8) + 1;
  if (books <= 0) return false;
  long total = 0;
  for (long k = 0; k < books; ++k) {
    if (!CodebookWithinLimits(b, &total)) return false;
  }
  *entries = total;
  return true;
}

}  // namespace

// What parsing headers costs a decode, counted against what the file's
// size allows (doc/security.md): every header byte read again for another
// sample and every codebook entry a setup header asks libvorbis to build.
// A setup of a few dozen bytes can declare 32768 entries, and shared header
// bytes can be named again by every sample; no real file comes near the
// bound, so a file that passes it is refused whole.
struct VorbisHeaderWork {
  uint64_t done;
  uint64_t limit;
  uint32_t parses;  // header parses begun
  bool exceeded;
};

namespace {
constexpr uint64_t kHeaderWorkBase = uint64_t{1} << 20;
constexpr uint64_t kHeaderWorkPerInputByte = 16;

// False, once and for all, when `units` more would pass the limit. No work
// is counted without a budget (single samples decoded on their own).
bool ChargeHeaderWork(VorbisHeaderWork *work, uint64_t units) {
  if (work == nullptr) return true;
  if (!work->exceeded && units <= work->limit - work->done) {
    work->done += units;
    return true;
  }
  work->exceeded = true;
  return false;
}

// Takes the identification, comment and setup packets, in that order, from
// the first pages of the stream. False when any of them is missing or
// refused, or when building the setup's codebooks would pass the work limit.
bool ReadHeaders(OggSampleReader &r, VorbisHeaderWork *work) {
  if (work != nullptr) ++work->parses;
  FeedSync(r);
  if (!NextPage(r)) return false;
  if (ogg_stream_init(&r.stream, ogg_page_serialno(&r.page)) != 0) return false;
  r.ready |= OGG_READER_STREAM;
  vorbis_info_init(&r.info);
  r.ready |= OGG_READER_INFO;
  vorbis_comment_init(&r.comment);
  r.ready |= OGG_READER_COMMENT;

  if (ogg_stream_pagein(&r.stream, &r.page) < 0) return false;
  if (ogg_stream_packetout(&r.stream, &r.packet) != 1) return false;
  if (vorbis_synthesis_headerin(&r.info, &r.comment, &r.packet) < 0) return false;

  int accepted = 0;
  while (accepted < 2) {
    const int result = ogg_stream_packetout(&r.stream, &r.packet);
    if (result < 0) return false;
    if (result == 0) {
      if (!NextPage(r)) return false;
      // A page of another stream is refused here and simply brings no packet.
      ogg_stream_pagein(&r.stream, &r.page);
      continue;
    }
    long entries = 0;
    if (!SetupWithinLimits(r.packet, &entries)) return false;
    if (!ChargeHeaderWork(work, static_cast<uint64_t>(entries))) return false;
    if (vorbis_synthesis_headerin(&r.info, &r.comment, &r.packet) < 0) return false;
    ++accepted;
  }
  return true;
}

// Converts `frames` frames of the decoder's per-channel float arrays straight
// into interleaved values at `out`. Mono and stereo, nearly every stream,
// get loops of their own that the compiler turns into vector code.
void ConvertFrames(float **pcm, int channels, uint32_t frames, int16_t *out) {
  if (channels == 1) {
    const float *mono = pcm[0];
    for (uint32_t i = 0; i < frames; ++i) out[i] = VorbisFloatToPcm16(mono[i]);
  } else if (channels == 2) {
    const float *left = pcm[0];
    const float *right = pcm[1];
    for (uint32_t i = 0; i < frames; ++i) {
      out[2 * i] = VorbisFloatToPcm16(left[i]);
      out[2 * i + 1] = VorbisFloatToPcm16(right[i]);
    }
  } else {
    for (uint32_t i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) *out++ = VorbisFloatToPcm16(pcm[c][i]);
    }
  }
}

// Decodes audio packets until `out` holds n values' worth of whole frames or
// the pages run out.
// `info` is the reader's own, or parsed headers shared by several samples.
// Returns false when the synthesis state could not be set up.
bool DecodeAudio(OggSampleReader &r, vorbis_info &info, int16_t *out, uint32_t n) {
  if (vorbis_synthesis_init(&r.dsp, &info) != 0) return false;
  r.ready |= OGG_READER_DSP;
  if (vorbis_block_init(&r.dsp, &r.block) != 0) return true;
  r.ready |= OGG_READER_BLOCK;

  // The stream's channel count, not the sample's flags, decides the
  // interleaving; a stereo stream in a mono sample of odd length fills
  // (length - 1) / 2 frames and leaves the last value silent.
  const int channels = info.channels;
  if (channels <= 0) return true;  // the identification header guarantees one; never divide by 0
  uint32_t frames_wanted = n / static_cast<uint32_t>(channels);
  while (frames_wanted != 0) {
    float **pcm = nullptr;
    const int offered = vorbis_synthesis_pcmout(&r.dsp, &pcm);
    if (offered > 0) {
      const uint32_t take = static_cast<uint32_t>(offered) < frames_wanted
                                ? static_cast<uint32_t>(offered)
                                : frames_wanted;
      ConvertFrames(pcm, channels, take, out);
      out += static_cast<size_t>(take) * static_cast<uint32_t>(channels);
      vorbis_synthesis_read(&r.dsp, static_cast<int>(take));
      frames_wanted -= take;
      continue;
    }
    const int result = ogg_stream_packetout(&r.stream, &r.packet);
    if (result > 0) {
      // A packet that fails to decode is dropped.
      if (vorbis_synthesis(&r.block, &r.packet) == 0) vorbis_synthesis_blockin(&r.dsp, &r.block);
    } else if (result == 0) {
      if (!NextPage(r)) return true;  // the stream is over
      ogg_stream_pagein(&r.stream, &r.page);
    }
    // A negative result is a gap in the stream: the next packet follows it.
  }
  return true;
}


}  // namespace

// ---- shared header pages ----------------------------------------------------
//
// Thousands of samples may share one set of header pages. Parsing them and
// building the codebooks again for every sample costs far more than the audio
// of a short sample, so the headers of a source are parsed once per decode and
// their vorbis_info (which keeps the codebooks libvorbis builds on first use)
// serves every sample that names the same header bytes. Each sample still gets
// its own synthesis state.
//
// Reuse gives the very bytes of decoding the joined header and block when the
// three headers end with a whole page inside the header bytes and no packet
// is pending there: the stream then stands at a page boundary, and what
// follows depends only on the bytes after that page (the rest of the header
// bytes, then the sample's own block) and on the packet and page numbers
// reached, which are kept. So the key is where the header bytes lie and how
// far those pages reach: every length that covers them shares one parse,
// whatever it adds. Header bytes that end before the setup packet does (it
// then continues into the sample's own block) take the joined way, each
// time, and pay for it in header work.
enum class VorbisHeaderSetState : uint8_t { kUnused, kReusable, kJoined };

struct VorbisHeaderSet {
  const uint8_t *data;  // where the header bytes lie in the file: the key
  // kReusable: the bytes the header pages take, from `data`; a header of at
  // least this length shares them. kJoined: the header's whole length.
  uint32_t size;
  VorbisHeaderSetState state;
  bool synthesis_failed;  // the codebooks could not be built: every sample stays silent
  vorbis_info info;
  vorbis_comment comment;
  long serialno;
  long pageno;
  ogg_int64_t packetno;
  ogg_int64_t granulepos;
  int b_o_s;
  int e_o_s;
};

// A few sources at a time; files share one header set among all samples.
// Sources met in turn beyond these are parsed again, and counted.
constexpr uint32_t kVorbisHeaderSets = 8;

struct VorbisHeaderCache {
  VorbisHeaderSet sets[kVorbisHeaderSets];
  uint32_t next;  // the slot the next new source takes
  VorbisHeaderWork work;
};

namespace {
void ClearHeaderSet(VorbisHeaderSet &set) {
  if (set.state == VorbisHeaderSetState::kReusable) {
    vorbis_comment_clear(&set.comment);
    vorbis_info_clear(&set.info);
  }
  set = VorbisHeaderSet{};
}

// Whether the stream holds nothing not yet taken: no packet and no part of
// one. Only then does the state that follows depend on the page counters alone.
bool StreamDrained(const ogg_stream_state &os) {
  return os.lacing_returned == os.lacing_fill && os.body_returned == os.body_fill;
}

// Parses the header bytes alone (their bytes count as header work) and keeps
// them when they are reusable.
void ParseHeaderSet(VorbisHeaderSet &set, ByteView header, VorbisHeaderWork &work) {
  set.data = header.data;
  set.size = header.size;
  set.state = VorbisHeaderSetState::kJoined;
  if (!ChargeHeaderWork(&work, header.size)) return;
  OggSampleReader *reader = NewOggSampleReader(header);
  if (reader == nullptr) return;
  if (ReadHeaders(*reader, &work) && StreamDrained(reader->stream)) {
    // Bytes handed to the sync layer but not yet returned in a page lie
    // after the last header page.
    const uint32_t fed = reader->input.cursor;
    const uint32_t pending = static_cast<uint32_t>(reader->sync.fill - reader->sync.returned);
    const ogg_stream_state &os = reader->stream;
    // The info and comment move to the set; the reader no longer clears them.
    set.info = reader->info;
    set.comment = reader->comment;
    reader->ready &= static_cast<uint8_t>(~(OGG_READER_INFO | OGG_READER_COMMENT));
    set.size = fed - pending;
    set.serialno = os.serialno;
    set.pageno = os.pageno;
    set.packetno = os.packetno;
    set.granulepos = os.granulepos;
    set.b_o_s = os.b_o_s;
    set.e_o_s = os.e_o_s;
    set.state = VorbisHeaderSetState::kReusable;
  }
  FreeOggSampleReader(reader);
}

bool SetServes(const VorbisHeaderSet &set, ByteView header) {
  if (set.data != header.data) return false;
  switch (set.state) {
    case VorbisHeaderSetState::kReusable: return set.size <= header.size;
    case VorbisHeaderSetState::kJoined: return set.size == header.size;
    case VorbisHeaderSetState::kUnused: break;
  }
  return false;
}

VorbisHeaderSet &FindHeaderSet(VorbisHeaderCache &cache, ByteView header) {
  for (VorbisHeaderSet &set : cache.sets) {
    if (SetServes(set, header)) return set;
  }
  VorbisHeaderSet &set = cache.sets[cache.next];
  cache.next = (cache.next + 1) % kVorbisHeaderSets;
  ClearHeaderSet(set);
  ParseHeaderSet(set, header, cache.work);
  return set;
}

// The rest of the header bytes after the set's pages, then the sample's own
// pages, on the stream state the shared headers left.
void DecodeWithHeaderSet(VorbisHeaderCache &cache, VorbisHeaderSet &set, ByteView header, ByteView block,
                         int16_t *out, uint32_t n) {
  if (set.synthesis_failed) return;
  const ByteView rest{header.data + set.size, header.size - set.size};
  ByteView input = block;
  uint8_t *joined = nullptr;
  if (rest.size != 0) {
    if (!ChargeHeaderWork(&cache.work, rest.size)) return;
    uint32_t joined_length = 0;
    joined = JoinHeaderAndBlock(rest, block, &joined_length);
    if (joined == nullptr) return;
    input = ByteView{joined, joined_length};
  }
  OggSampleReader *reader = NewOggSampleReader(input);
  if (reader != nullptr && ogg_stream_init(&reader->stream, static_cast<int>(set.serialno)) == 0) {
    reader->ready |= OGG_READER_STREAM;
    reader->stream.pageno = set.pageno;
    reader->stream.packetno = set.packetno;
    reader->stream.granulepos = set.granulepos;
    reader->stream.b_o_s = set.b_o_s;
    reader->stream.e_o_s = set.e_o_s;
    if (!DecodeAudio(*reader, set.info, out, n)) set.synthesis_failed = true;
  }
  FreeOggSampleReader(reader);
  HeapFree(joined);
}
}  // namespace

VorbisHeaderCache *NewVorbisHeaderCache(uint32_t input_length) {
  auto *cache = static_cast<VorbisHeaderCache *>(AllocZeroed(sizeof(VorbisHeaderCache)));
  if (cache != nullptr) cache->work.limit = kHeaderWorkBase + kHeaderWorkPerInputByte * uint64_t{input_length};
  return cache;
}

void FreeVorbisHeaderCache(VorbisHeaderCache *cache) {
  if (cache == nullptr) return;
  for (VorbisHeaderSet &set : cache->sets) ClearHeaderSet(set);
  HeapFree(cache);
}

uint32_t VorbisHeaderParses(const VorbisHeaderCache &cache) { return cache.work.parses; }

// Allocation failures on this path leave the sample silent rather than fail
// the whole decode: a player is better served by a song with one quiet
// sample than by no song.
bool DecodeVorbisSample(ByteView header, ByteView block, int16_t *out, uint32_t n, VorbisHeaderCache *cache) {
  VorbisHeaderWork *work = cache != nullptr ? &cache->work : nullptr;
  if (work != nullptr && work->exceeded) return false;
  if (header.size != 0 && cache != nullptr) {
    VorbisHeaderSet &set = FindHeaderSet(*cache, header);
    if (set.state == VorbisHeaderSetState::kReusable) DecodeWithHeaderSet(*cache, set, header, block, out, n);
    if (set.state == VorbisHeaderSetState::kReusable || work->exceeded) return !work->exceeded;
    // Joined: the header bytes are read again with the block.
    if (!ChargeHeaderWork(work, header.size)) return false;
  }
  ByteView input = block;
  uint8_t *joined = nullptr;
  if (header.size != 0) {
    uint32_t joined_length = 0;
    joined = JoinHeaderAndBlock(header, block, &joined_length);
    if (joined == nullptr) return true;
    input = ByteView{joined, joined_length};
  }

  OggSampleReader *reader = NewOggSampleReader(input);
  if (reader != nullptr && ReadHeaders(*reader, work)) DecodeAudio(*reader, reader->info, out, n);
  FreeOggSampleReader(reader);
  HeapFree(joined);
  return work == nullptr || !work->exceeded;
}

}  // namespace unkwz
