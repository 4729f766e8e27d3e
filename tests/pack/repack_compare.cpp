// SPDX-License-Identifier: Zlib
#include "pack/repack_compare.h"

#include "container/song.h"
#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "support/decode_helpers.h"
#include "support/xmp_compare.h"

namespace unkwz {

// Sends the module through reading, packing and decoding, then lets libxmp compare both ends; an
// empty string means no difference, and a failed read or decode returns its own line instead.
std::string RepackedSongDifferences(const std::vector<uint8_t> &module) {
  ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()));
  if (read.song == nullptr) return "the module does not read: " + read.error + "\n";
  const DecodeOutcome rebuilt = DecodeWithLibrary(PackModuleSong(*read.song, ModulePackOptions{}, read.report));
  // Freed before the result check, so the early return cannot leak the song.
  FreeSong(read.song);
  if (rebuilt.result != 0) return "the packed file does not decode: result " + std::to_string(rebuilt.result) + "\n";
  XmpCompareOptions song_only;
  // An FLT4 module comes back as M.K., so libxmp's format name may differ.
  song_only.compare_type = false;
  std::string differences;
  for (const XmpDifference &d : CompareXmpFiles(module, rebuilt.module, song_only)) differences += d.detail + "\n";
  return differences;
}

}  // namespace unkwz
