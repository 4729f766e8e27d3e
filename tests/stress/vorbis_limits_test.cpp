// SPDX-License-Identifier: Zlib
// The Vorbis path refuses setup headers whose codebooks are larger than any
// encoder makes: libvorbis would build them with 8 bytes a codebook entry on
// the stack (a setup of a few dozen bytes crashed the process) and spend
// time in proportion to the entries for every sample using the header.
// Every setup that libvorbisenc makes must still decode.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "container/song.h"
#include "pack/vorbis_encode.h"
#include "samples/codecs.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFrames = 2000;

std::vector<int16_t> Sine(uint32_t frames, int channels) {
  std::vector<int16_t> v;
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) v.push_back(static_cast<int16_t>(12000 * std::sin(i / (9.0 + c))));
  }
  return v;
}

// Decodes `stream` as the block of a sample of kFrames frames.
std::vector<int16_t> Decode(const Bytes &stream, int channels) {
  const uint32_t n = kFrames * static_cast<uint32_t>(channels);
  std::vector<int16_t> out(n);
  const ByteView view{stream.data(), static_cast<uint32_t>(stream.size())};
  DecodeVorbisSample(ByteView{nullptr, 0}, view, out.data(), n);
  return out;
}

bool Silent(const std::vector<int16_t> &values) {
  for (int16_t v : values) {
    if (v != 0) return false;
  }
  return true;
}

TEST(VorbisLimits, EverySetupOfTheEncoderDecodes) {
  for (int channels = 1; channels <= 2; ++channels) {
    for (long rate : {8000L, 22050L, 44100L, 48000L}) {
      for (float quality : {-0.1f, 0.4f, 1.0f}) {
        const std::vector<int16_t> pcm = Sine(kFrames, channels);
        const Bytes stream = EncodeVorbis(pcm.data(), kFrames, channels, rate, quality, 1);
        ASSERT_FALSE(stream.empty());
        EXPECT_FALSE(Silent(Decode(stream, channels))) << channels << " channels, " << rate << " Hz, q " << quality;
      }
    }
  }
}

// ---- streams with extra codebooks ------------------------------------------

int BitLength(unsigned long v) {
  int bits = 0;
  for (; v != 0; v >>= 1) ++bits;
  return bits;
}

void CopyBits(oggpack_buffer &from, oggpack_buffer &to, long bits) {
  for (; bits > 0; bits -= 32) {
    const int n = bits > 32 ? 32 : static_cast<int>(bits);
    oggpack_write(&to, static_cast<unsigned long>(oggpack_read(&from, n)), n);
  }
}

long LookupOneValues(long entries, long dim) {
  long r = 1;
  while (std::pow(static_cast<double>(r + 1), static_cast<double>(dim)) <= static_cast<double>(entries)) ++r;
  return r;
}

// Copies one codebook of a setup header, as the format lays it out.
void CopyCodebook(oggpack_buffer &from, oggpack_buffer &to) {
  CopyBits(from, to, 24);
  const long dim = oggpack_read(&from, 16);
  oggpack_write(&to, static_cast<unsigned long>(dim), 16);
  const long entries = oggpack_read(&from, 24);
  oggpack_write(&to, static_cast<unsigned long>(entries), 24);
  const long ordered = oggpack_read(&from, 1);
  oggpack_write(&to, static_cast<unsigned long>(ordered), 1);
  if (ordered == 0) {
    const long sparse = oggpack_read(&from, 1);
    oggpack_write(&to, static_cast<unsigned long>(sparse), 1);
    for (long i = 0; i < entries; ++i) {
      if (sparse == 1) {
        const long used = oggpack_read(&from, 1);
        oggpack_write(&to, static_cast<unsigned long>(used), 1);
        if (used == 0) continue;
      }
      CopyBits(from, to, 5);
    }
  } else {
    CopyBits(from, to, 5);
    for (long i = 0; i < entries;) {
      const int width = BitLength(static_cast<unsigned long>(entries - i));
      const long run = oggpack_read(&from, width);
      oggpack_write(&to, static_cast<unsigned long>(run), width);
      i += run;
    }
  }
  const long lookup = oggpack_read(&from, 4);
  oggpack_write(&to, static_cast<unsigned long>(lookup), 4);
  if (lookup == 1 || lookup == 2) {
    CopyBits(from, to, 64);
    const long value_bits = oggpack_read(&from, 4);
    oggpack_write(&to, static_cast<unsigned long>(value_bits), 4);
    CopyBits(from, to, 1);
    const long values = lookup == 1 ? LookupOneValues(entries, dim) : entries * dim;
    CopyBits(from, to, values * (value_bits + 1));
  }
}

// An ordered codebook of 2^log_entries entries, all of one length: a full
// code tree stated in a few bytes. No lookup table.
void WriteHugeCodebook(oggpack_buffer &to, int log_entries) {
  const unsigned long entries = 1ul << log_entries;
  oggpack_write(&to, 0x564342, 24);
  oggpack_write(&to, 1, 16);
  oggpack_write(&to, entries, 24);
  oggpack_write(&to, 1, 1);
  oggpack_write(&to, static_cast<unsigned long>(log_entries - 1), 5);
  oggpack_write(&to, entries, BitLength(entries));
  oggpack_write(&to, 0, 4);
}

// A mono stream whose setup header carries extra codebooks, which nothing
// uses, after its own: the audio is as the encoder made it.
Bytes StreamWithExtraCodebooks(const std::vector<int> &log_entries) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, 1, 22050, 0.4f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_packet id, comment, setup;
  vorbis_analysis_headerout(&vd, &vc, &id, &comment, &setup);

  oggpack_buffer from, to;
  oggpack_readinit(&from, setup.packet, static_cast<int>(setup.bytes));
  oggpack_writeinit(&to);
  CopyBits(from, to, 7 * 8);  // packet type and "vorbis"
  const long books = oggpack_read(&from, 8) + 1;
  oggpack_write(&to, static_cast<unsigned long>(books + static_cast<long>(log_entries.size()) - 1), 8);
  for (long k = 0; k < books; ++k) CopyCodebook(from, to);
  for (int e : log_entries) WriteHugeCodebook(to, e);
  CopyBits(from, to, setup.bytes * 8 - oggpack_bits(&from));
  ogg_packet changed = setup;
  changed.packet = oggpack_get_buffer(&to);
  changed.bytes = oggpack_bytes(&to);

  ogg_stream_state os;
  ogg_stream_init(&os, 5);
  ogg_stream_packetin(&os, &id);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &changed);
  Bytes stream;
  ogg_page page;
  auto take = [&](int flushed) {
    while (flushed ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
      stream.insert(stream.end(), page.header, page.header + page.header_len);
      stream.insert(stream.end(), page.body, page.body + page.body_len);
    }
  };
  take(1);
  const std::vector<int16_t> pcm = Sine(kFrames, 1);
  float **buffer = vorbis_analysis_buffer(&vd, static_cast<int>(kFrames));
  for (uint32_t i = 0; i < kFrames; ++i) buffer[0][i] = pcm[i] / 32768.0f;
  vorbis_analysis_wrote(&vd, static_cast<int>(kFrames));
  vorbis_analysis_wrote(&vd, 0);
  ogg_packet packet;
  while (vorbis_analysis_blockout(&vd, &vb) == 1) {
    vorbis_analysis(&vb, nullptr);
    vorbis_bitrate_addblock(&vb);
    while (vorbis_bitrate_flushpacket(&vd, &packet)) ogg_stream_packetin(&os, &packet);
  }
  take(1);
  oggpack_writeclear(&to);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return stream;
}

TEST(VorbisLimits, TheStreamsWithExtraCodebooksAreSound) {
  // The construction itself: with small extra codebooks the audio decodes.
  EXPECT_FALSE(Silent(Decode(StreamWithExtraCodebooks({}), 1)));
  EXPECT_FALSE(Silent(Decode(StreamWithExtraCodebooks({4, 10}), 1)));
}

TEST(VorbisLimits, ACodebookAtTheBoundDecodes) {
  EXPECT_FALSE(Silent(Decode(StreamWithExtraCodebooks({13}), 1)));  // 8192 entries
}

TEST(VorbisLimits, AHugeCodebookIsRefused) {
  EXPECT_TRUE(Silent(Decode(StreamWithExtraCodebooks({14}), 1)));
  EXPECT_TRUE(Silent(Decode(StreamWithExtraCodebooks({20}), 1)));  // crashed inside libvorbis
  EXPECT_TRUE(Silent(Decode(StreamWithExtraCodebooks({23}), 1)));
}

TEST(VorbisLimits, TooManyEntriesInAllAreRefused) {
  // Four codebooks of 8192 entries pass each bound alone, not together.
  EXPECT_TRUE(Silent(Decode(StreamWithExtraCodebooks({13, 13, 13, 13}), 1)));
}
}  // namespace

}  // namespace unkwz
