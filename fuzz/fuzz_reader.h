// SPDX-License-Identifier: Zlib
// What the module reader targets share: the input is a whole module file of
// the target's format. A song that comes out must pack, decode, and read
// back from the module that the decode rebuilds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "unkwz.h"

namespace unkwz {
inline int FuzzModuleReader(ModuleFormat format, const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that any read past the input is caught.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  if (size != 0) std::memcpy(exact.get(), data, size);
  ModuleReadResult read = ReadModuleAs(format, exact.get(), static_cast<uint32_t>(size));
  if (read.song == nullptr) {
    FUZZ_CHECK(!read.error.empty());
    return 0;
  }
  ModulePackOptions options;
  options.codec = CodecChoice::kRaw;
  std::vector<uint8_t> kwz = PackModuleSong(*read.song, options, read.report);
  FreeSong(read.song);
  uint32_t length = static_cast<uint32_t>(kwz.size());
  void *buffer = kwz.data();
  FUZZ_CHECK(UNKWZ_Decode(&buffer, &length, 0) == 0);
  ModuleReadResult again = ReadModuleAs(format, static_cast<const uint8_t *>(buffer), length);
  FUZZ_CHECK(again.song != nullptr);
  FreeSong(again.song);
  UNKWZ_Free(buffer);
  return 0;
}

}  // namespace unkwz
