// SPDX-License-Identifier: Zlib
// Files for kwzpack: reading inputs whole, finding modules in folders,
// naming outputs, and writing them so that nothing is lost (a KWZ file
// appears under its name only when complete, an existing file is replaced
// only when asked, an input never).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_target.h"

namespace unkwz {
struct PackInput {
  std::string path;   // "-" for standard input
  std::string error;  // a folder given without -r, a file that cannot be listed
};

// The inputs with folders replaced by the modules in them (with -r), sorted.
std::vector<PackInput> ExpandPackInputs(const std::vector<std::string> &paths, bool recursive);

// The whole file, or an error text.
bool ReadModuleFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// song.it -> song.kwz, in `dir` when it is not empty.
std::string KwzName(const std::string &input, const std::string &dir);

// The files being packed: none of them is replaced.
FileIdentities IdentitiesOf(const std::vector<PackInput> &inputs);

// Writes a KWZ file under `path`: into a device or FIFO directly, else
// safely through a temporary file. Empty, or the message for the user.
std::string WritePacked(const std::string &path, const std::vector<uint8_t> &kwz, bool replace,
                        const FileIdentities &inputs);

// Makes the folder and those above it that are missing; false with an
// error text when one cannot be made.
bool MakeFolders(const std::string &path, std::string *error);

}  // namespace unkwz
