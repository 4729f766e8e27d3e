// SPDX-License-Identifier: Zlib
// Files for kwzpack: finding modules in folders by their first bytes,
// reading inputs whole, naming outputs, and writing them so that nothing is
// lost (a KWZ file appears under its name only when complete, an existing
// file is replaced only when asked, an input never).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_target.h"
#include "safe_output.h"

namespace unkwz {
struct PackInput {
  enum Disposition { kPack, kSkip, kFail };
  std::string path;              // "-" for standard input
  bool from_walk = false;        // found in a folder given with -r
  Disposition disposition = kPack;
  std::string note;              // why it is skipped or failed
  uint64_t size = 0;             // bytes, as far as known beforehand (for progress)
  std::string subfolder;         // its folder below the folder the user named
};

// The inputs with folders replaced by what is in them (with -r), in name
// order at each level: files that start like a module are packed, others
// are skipped (and say why with -v). Folders in which no module was found
// go to `without_modules`.
std::vector<PackInput> ExpandPackInputs(const std::vector<std::string> &paths, bool recursive,
                                        std::vector<std::string> &without_modules);

// Why the first bytes of a file are no module to pack ("a KWZ file
// already", "not a module file ..."), or "".
std::string ModuleStartProblem(const uint8_t *data, size_t size);

// The whole file, or an error text; a file that does not start like a
// module is refused after its first bytes.
bool ReadModuleFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// gzip's naming: song.it gives song.it.kwz, mod.song gives mod.song.kwz,
// so that every input keeps a name of its own and unkwz gives back the
// name it had. In `dir` (below it, `subfolder`) when `dir` is not empty;
// standard input is "stdin".
std::string KwzName(const std::string &input, const std::string &dir, const std::string &subfolder);

// The files being packed: none of them is replaced.
FileIdentities IdentitiesOf(const std::vector<PackInput> &inputs);

}  // namespace unkwz
