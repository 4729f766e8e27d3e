// SPDX-License-Identifier: Zlib
// How outputs are named: from the input's own file name and the format that
// came out, never from names stored inside the file.
#pragma once

#include <string>
#include <vector>

#include "api/inspect.h"
#include "paths.h"

namespace unkwz {
struct FormatLabel {
  const char *label;      // "IT"
  const char *extension;  // "it", without the dot
  const char *title;      // "Impulse Tracker"
};

FormatLabel LabelOf(ModuleFormat format);

// "song.kwz" (any case of ".kwz") gives "song"; other names are kept whole,
// so their extension is appended to. A name that is only ".kwz" is kept too.
std::string StemOf(const std::string &file_name);

// The output's file name: "song.kwz" gives "song.it"; "song.it.kwz" (any
// case) gives "song.it" too, as "x.tar.gz" gives "x.tar", and "mod.song.kwz"
// gives "mod.song" for a MOD song (the Amiga habit); a name without ".kwz"
// gets the extension appended ("tune" gives "tune.it").
std::string OutputNameFor(const std::string &file_name, ModuleFormat format);

// Where an input's module goes: into `output_dir` (below it, `subfolder`:
// the input's folder under the folder the user named) when one is given,
// else next to the input.
std::string OutputPathFor(const std::string &input, const std::string &output_dir, const std::string &subfolder,
                          ModuleFormat format);

// Every path the input's module may get, one per format (fewer when names
// coincide): before the decode, the format is not known. Two inputs whose
// sets meet may write the same file.
std::vector<std::string> PossibleOutputPaths(const std::string &input, const std::string &output_dir,
                                             const std::string &subfolder);

// The format a file name's extension names ("IT" for "x.it"), or none.
const char *FormatNamedBy(const std::string &path);

}  // namespace unkwz
