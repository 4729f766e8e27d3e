#include "naming.h"

#include <strings.h>

namespace unkwz {
FormatLabel LabelOf(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kIt: return {"IT", "it", "Impulse Tracker"};
    case ModuleFormat::kS3m: return {"S3M", "s3m", "Scream Tracker 3"};
    case ModuleFormat::kMod: return {"MOD", "mod", "Amiga MOD"};
    case ModuleFormat::kMtm: return {"MTM", "mtm", "MultiTracker"};
    case ModuleFormat::kXm: return {"XM", "xm", "FastTracker 2"};
  }
  return {"XM", "xm", "FastTracker 2"};
}

std::string BaseName(const std::string &path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "dir/" names "dir"
  const size_t slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

std::string DirName(const std::string &path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string StemOf(const std::string &file_name) {
  constexpr size_t kSuffixLength = 4;  // ".kwz"
  if (file_name.size() > kSuffixLength &&
      strcasecmp(file_name.c_str() + file_name.size() - kSuffixLength, ".kwz") == 0)
    return file_name.substr(0, file_name.size() - kSuffixLength);
  return file_name;
}

std::string OutputStemFor(const std::string &input, const std::string &output_dir) {
  const std::string stem = StemOf(BaseName(input));
  const std::string folder = output_dir.empty() ? DirName(input) : output_dir;
  if (folder == ".") return stem;
  return folder.back() == '/' ? folder + stem : folder + "/" + stem;
}

std::string WithExtension(const std::string &stem_path, ModuleFormat format) {
  return stem_path + "." + LabelOf(format).extension;
}

std::string OutputPathFor(const std::string &input, const std::string &output_dir, ModuleFormat format) {
  return WithExtension(OutputStemFor(input, output_dir), format);
}

}  // namespace unkwz
