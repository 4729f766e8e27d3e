// SPDX-License-Identifier: Zlib
#include "naming.h"

#include <strings.h>

#include <algorithm>

namespace unkwz {
namespace {
// Works out where a module is written from the input's path and the module's format. OutputPathFor
// joins a folder from OutputFolderFor with a file name from OutputNameFor, which builds on StemOf
// and the extension in LabelOf. PossibleOutputPaths and FormatNamedBy go through this array, so a
// format left out of it would be unknown to both, even with a case in LabelOf.
constexpr ModuleFormat kAllFormats[] = {ModuleFormat::kIt, ModuleFormat::kS3m, ModuleFormat::kMod, ModuleFormat::kMtm,
                                        ModuleFormat::kXm};

// The name must be longer than the suffix, so ".kwz" alone does not match; the same test keeps the
// pointer arithmetic inside the string.
bool EndsWithNoCase(const std::string &name, const std::string &suffix) {
  return name.size() > suffix.size() && strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

bool StartsWithNoCase(const std::string &name, const std::string &prefix) {
  return name.size() > prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Without an output folder `subfolder` is ignored, since the input's own directory already
// contains it.
std::string OutputFolderFor(const std::string &input, const std::string &output_dir, const std::string &subfolder) {
  if (output_dir.empty()) return DirName(input);
  return subfolder.empty() ? output_dir : JoinPath(output_dir, subfolder);
}
}  // namespace

FormatLabel LabelOf(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kIt: return {"IT", "it", "Impulse Tracker"};
    case ModuleFormat::kS3m: return {"S3M", "s3m", "Scream Tracker 3"};
    case ModuleFormat::kMod: return {"MOD", "mod", "Amiga MOD"};
    case ModuleFormat::kMtm: return {"MTM", "mtm", "MultiTracker"};
    case ModuleFormat::kXm: return {"XM", "xm", "FastTracker 2"};
  }
  // Reached only by a value outside the cases above, which is then labelled as XM.
  return {"XM", "xm", "FastTracker 2"};
}

std::string StemOf(const std::string &file_name) {
  if (EndsWithNoCase(file_name, ".kwz")) return file_name.substr(0, file_name.size() - 4);
  return file_name;
}

std::string OutputNameFor(const std::string &file_name, ModuleFormat format) {
  const std::string stem = StemOf(file_name);
  const std::string extension = LabelOf(format).extension;
  // Only a name that had ".kwz" keeps an extension it already has, or the
  // Amiga habit of a prefix ("mod.song"): without ".kwz" the output would
  // take the input's own name.
  if (stem != file_name && (EndsWithNoCase(stem, "." + extension) || StartsWithNoCase(stem, extension + ".")))
    return stem;
  // An extension of another format is kept and added to: "song.xm.kwz" holding an IT song gives
  // "song.xm.it".
  return stem + "." + extension;
}

std::string OutputPathFor(const std::string &input, const std::string &output_dir, const std::string &subfolder,
                          ModuleFormat format) {
  // Standard input has no name of its own; under -d its module is "stdin.it".
  const std::string name = input == "-" ? "stdin" : BaseName(input);
  return JoinPath(OutputFolderFor(input, output_dir, subfolder), OutputNameFor(name, format));
}

std::vector<std::string> PossibleOutputPaths(const std::string &input, const std::string &output_dir,
                                             const std::string &subfolder) {
  std::vector<std::string> paths;
  for (const ModuleFormat format : kAllFormats) {
    std::string path = OutputPathFor(input, output_dir, subfolder, format);
    // Names can coincide: "mod.it.kwz" gives "mod.it" as IT, by its extension, and again as MOD,
    // by its prefix, so four paths come back and not five.
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  return paths;
}

const char *FormatNamedBy(const std::string &path) {
  const std::string name = BaseName(path);
  // Gives the label of the first format that matches. The result is null when none does, and also
  // for a name that is only an extension, such as ".it".
  for (const ModuleFormat format : kAllFormats)
    if (EndsWithNoCase(name, std::string(".") + LabelOf(format).extension)) return LabelOf(format).label;
  return nullptr;
}

}  // namespace unkwz
