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

// True unless `packet` is a setup header whose codebooks pass the bounds.
bool SetupWithinLimits(const ogg_packet &packet) {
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
  return true;
}

// Takes the identification, comment and setup packets, in that order, from
// the first pages of the stream. False when any of them is missing or refused.
bool ReadHeaders(OggSampleReader &r) {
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
    if (!SetupWithinLimits(r.packet)) return false;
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
void DecodeAudio(OggSampleReader &r, int16_t *out, uint32_t n) {
  if (vorbis_synthesis_init(&r.dsp, &r.info) != 0) return;
  r.ready |= OGG_READER_DSP;
  if (vorbis_block_init(&r.dsp, &r.block) != 0) return;
  r.ready |= OGG_READER_BLOCK;

  // The stream's channel count, not the sample's flags, decides the
  // interleaving; a stereo stream in a mono sample of odd length fills
  // (length - 1) / 2 frames and leaves the last value silent.
  const int channels = r.info.channels;
  if (channels <= 0) return;  // the identification header guarantees one; never divide by 0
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
      if (!NextPage(r)) return;  // the stream is over
      ogg_stream_pagein(&r.stream, &r.page);
    }
    // A negative result is a gap in the stream: the next packet follows it.
  }
}

}  // namespace

// Allocation failures on this path leave the sample silent rather than fail
// the whole decode: a player is better served by a song with one quiet
// sample than by no song.
void DecodeVorbisSample(ByteView header, ByteView block, int16_t *out, uint32_t n) {
  ByteView input = block;
  uint8_t *joined = nullptr;
  if (header.size != 0) {
    uint32_t joined_length = 0;
    joined = JoinHeaderAndBlock(header, block, &joined_length);
    if (joined == nullptr) return;
    input = ByteView{joined, joined_length};
  }

  OggSampleReader *reader = NewOggSampleReader(input);
  if (reader != nullptr && ReadHeaders(*reader)) DecodeAudio(*reader, out, n);
  FreeOggSampleReader(reader);
  HeapFree(joined);
}

}  // namespace unkwz
