// SPDX-License-Identifier: Zlib
// The MOD module reader on whole files (see fuzz_reader.h).
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return unkwz::FuzzModuleReader(unkwz::ModuleFormat::kMod, data, size);
}
