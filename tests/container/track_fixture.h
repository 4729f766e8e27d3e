// SPDX-License-Identifier: Zlib
// Tracks held in storage of exactly their stored length, so that the
// sanitizer build catches any read past a track's bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "container/track.h"

namespace unkwz {
struct OwnedTrack {
  std::unique_ptr<uint8_t[]> bytes;
  TrackData track{};

  explicit OwnedTrack(const std::vector<uint8_t> &stored) {
    track.length = static_cast<uint32_t>(stored.size());
    if (!stored.empty()) {
      bytes.reset(new uint8_t[stored.size()]);
      std::memcpy(bytes.get(), stored.data(), stored.size());
      track.data = bytes.get();
    }
  }
};

// The (id, parameter) pairs of an event as a flat byte list.
inline std::vector<uint8_t> CommandBytes(const TrackEvent &event) {
  return std::vector<uint8_t>(event.commands, event.commands + 2 * event.count);
}

}  // namespace unkwz
