// SPDX-License-Identifier: Zlib
// The shared steps of the bare libvorbis floors the Vorbis figures are
// judged against.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace unkwz {
// Bytes handed to the sync layer, copied into its buffer the way a caller
// of libogg does.
inline void FeedSync(ogg_sync_state &sync, const uint8_t *data, size_t size) {
  char *room = ogg_sync_buffer(&sync, static_cast<long>(size));
  std::memcpy(room, data, size);
  ogg_sync_wrote(&sync, static_cast<long>(size));
}

// The pages fed so far, every audio packet through synthesis, each run of
// frames passed to `take` (which copies out what it needs) before release.
template <typename Take>
void SynthesizePages(ogg_sync_state &sync, ogg_stream_state &os, vorbis_dsp_state &dsp, vorbis_block &block, Take &&take) {
  ogg_page page;
  ogg_packet packet;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    ogg_stream_pagein(&os, &page);
    while (ogg_stream_packetout(&os, &packet) == 1) {
      if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
      float **pcm;
      int frames;
      while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
        take(pcm, frames);
        vorbis_synthesis_read(&dsp, frames);
      }
    }
  }
}
}  // namespace unkwz
