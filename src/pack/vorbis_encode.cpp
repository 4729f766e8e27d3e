// SPDX-License-Identifier: Zlib
#include "pack/vorbis_encode.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <cstring>

namespace unkwz {
namespace {

// Frames handed to the analysis layer at a time.
constexpr uint32_t kChunkFrames = 1024;

void AppendPage(std::vector<uint8_t> &out, const ogg_page &page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Everything libvorbisenc needs for one stream, cleared in reverse order.
struct Encoder {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;

  Encoder(int channels, long rate, float quality, int serial) {
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
      // Tooling, not the decoder: settings libvorbisenc refuses are a bug in the caller.
      std::abort();
    }
    vorbis_comment_init(&comment);
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, serial);
  }
  ~Encoder() {
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;

  // The three header packets, flushed so that the first audio packet starts
  // a fresh page: the header pages can then be cut off and shared.
  void WriteHeaders(std::vector<uint8_t> &out) {
    ogg_packet identification, comment_packet, setup;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comment_packet, &setup);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comment_packet);
    ogg_stream_packetin(&stream, &setup);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);
  }

  // Takes every finished audio packet and appends every full page.
  void Drain(std::vector<uint8_t> &out) {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) AppendPage(out, page);
      }
    }
  }

  // Flushes what the end of stream left unpaged.
  void Finish(std::vector<uint8_t> &out) {
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);
  }
};

}  // namespace

std::vector<uint8_t> EncodeVorbis(const int16_t *interleaved, uint32_t frames, int channels,
                                  long rate, float quality, int serial) {
  std::vector<uint8_t> out;
  Encoder encoder(channels, rate, quality, serial);
  encoder.WriteHeaders(out);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t count = frames - done < kChunkFrames ? frames - done : kChunkFrames;
    float **buffer = vorbis_analysis_buffer(&encoder.dsp, static_cast<int>(count));
    const int16_t *source = interleaved + static_cast<size_t>(done) * channels;
    for (uint32_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) buffer[c][i] = source[i * channels + c] / 32768.0f;
    }
    vorbis_analysis_wrote(&encoder.dsp, static_cast<int>(count));
    encoder.Drain(out);
    done += count;
  }
  vorbis_analysis_wrote(&encoder.dsp, 0);  // end of stream
  encoder.Drain(out);
  encoder.Finish(out);
  return out;
}

uint32_t VorbisHeaderPagesLength(const std::vector<uint8_t> &stream) {
  constexpr size_t kPageHeaderSize = 27;
  constexpr size_t kSegmentCountOffset = 26;
  size_t position = 0;
  int packets_done = 0;
  while (stream.size() - position >= kPageHeaderSize) {
    const uint8_t *page = stream.data() + position;
    if (std::memcmp(page, "OggS", 4) != 0) return 0;
    const size_t segments = page[kSegmentCountOffset];
    if (stream.size() - position - kPageHeaderSize < segments) return 0;
    const uint8_t *lacing = page + kPageHeaderSize;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) {
      body += lacing[i];
      // A lacing value below 255 ends a packet.
      if (lacing[i] < 255) ++packets_done;
    }
    const size_t page_size = kPageHeaderSize + segments + body;
    if (stream.size() - position < page_size) return 0;
    position += page_size;
    if (packets_done >= 3) return static_cast<uint32_t>(position);
  }
  return 0;
}

}  // namespace unkwz
