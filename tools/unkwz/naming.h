// How outputs are named: from the input's own file name and the format that
// came out, never from names stored inside the file.
#pragma once

#include <string>

#include "writers/writers.h"

namespace unkwz {
struct FormatLabel {
  const char *label;      // "IT"
  const char *extension;  // "it", without the dot
  const char *title;      // "Impulse Tracker"
};

FormatLabel LabelOf(ModuleFormat format);

// The last component of a path ("a/b/song.kwz" gives "song.kwz").
std::string BaseName(const std::string &path);
// The folder part, "." when there is none ("a/b/song.kwz" gives "a/b").
std::string DirName(const std::string &path);

// "song.kwz" (any case of ".kwz") gives "song"; other names are kept whole,
// so their extension is appended to. A name that is only ".kwz" is kept too.
std::string StemOf(const std::string &file_name);

// The output path for `input`: in `output_dir` when one is given, else next
// to the input; the stem of the input's file name plus the extension.
std::string OutputPathFor(const std::string &input, const std::string &output_dir, ModuleFormat format);

// `stem` as the format's file name would end: "dir/song" + ".mod".
std::string WithExtension(const std::string &stem_path, ModuleFormat format);
// The output path without its extension: what OutputPathFor builds on.
std::string OutputStemFor(const std::string &input, const std::string &output_dir);

}  // namespace unkwz
