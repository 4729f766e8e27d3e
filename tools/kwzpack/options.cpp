// SPDX-License-Identifier: Zlib
#include "options.h"

#include <cstdlib>

#include "command_line.h"
#include "pack/mpeg_encode.h"

namespace unkwz {
namespace {
bool ParseUnsigned(const std::string &text, unsigned *value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

bool ParseCodec(const std::string &text, CodecChoice *codec) {
  if (text == "auto") *codec = CodecChoice::kAuto;
  else if (text == "raw") *codec = CodecChoice::kRaw;
  else if (text == "delta") *codec = CodecChoice::kDelta;
  else if (text == "predict") *codec = CodecChoice::kPredict;
  else if (text == "vorbis") *codec = CodecChoice::kVorbis;
  else if (text == "mpeg") *codec = CodecChoice::kMpeg;
  else return false;
  return true;
}

enum class Key { kOutput, kOutputDir, kJobs, kCodec, kQuality, kFormatVersion, kStdout, kForce, kQuiet, kVerbose,
                 kRecursive, kHelp, kVersion, kStrict, kSharedHeaders, kBitrate, kMemoryLimit };

constexpr OptionSpec kOptionTable[] = {
    MakeOption('o', "output", true, Key::kOutput),
    MakeOption('d', "output-dir", true, Key::kOutputDir),
    MakeOption('j', "jobs", true, Key::kJobs),
    MakeOption(0, "codec", true, Key::kCodec),
    MakeOption(0, "quality", true, Key::kQuality),
    MakeOption(0, "bitrate", true, Key::kBitrate),
    MakeOption(0, "format-version", true, Key::kFormatVersion),
    MakeOption('c', "stdout", false, Key::kStdout),
    MakeOption('f', "force", false, Key::kForce),
    MakeOption('q', "quiet", false, Key::kQuiet),
    MakeOption('v', "verbose", false, Key::kVerbose),
    MakeOption('r', "recursive", false, Key::kRecursive),
    MakeOption('h', "help", false, Key::kHelp),
    MakeOption('V', "version", false, Key::kVersion),
    MakeOption(0, "strict", false, Key::kStrict),
    MakeOption(0, "shared-headers", false, Key::kSharedHeaders),
    MakeOption(0, "memory-limit", true, Key::kMemoryLimit),
};

// A long option may also be named by its one letter ("--o" is -o).
const OptionSpec *FindLong(const std::string &name) {
  if (const OptionSpec *entry = FindLongOption(kOptionTable, name)) return entry;
  return name.size() == 1 ? FindShortOption(kOptionTable, name[0]) : nullptr;
}

// Applies an option; false with an error for a bad value.
bool Apply(PackCommandLine &c, Key key, const std::string &value) {
  switch (key) {
    case Key::kOutput: c.output_path = value; break;
    case Key::kOutputDir: c.output_dir = value; break;
    case Key::kJobs:
      if (!ParseUnsigned(value, &c.jobs) || c.jobs == 0 || c.jobs > 1024) c.error = "-j takes a number of jobs from 1 to 1024";
      break;
    case Key::kCodec:
      if (!ParseCodec(value, &c.pack.codec)) c.error = "--codec takes auto, raw, delta, predict, vorbis or mpeg, not '" + value + "'";
      break;
    case Key::kBitrate: {
      unsigned kbps = 0;
      if (!ParseUnsigned(value, &kbps) || kbps < 8 || kbps > 320) c.error = "--bitrate takes kbit/s from 8 to 320";
      c.pack.mpeg_kbps = static_cast<int>(kbps);
      break;
    }
    case Key::kQuality: {
      char *end = nullptr;
      const double q = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || q < -0.1 || q > 1.0) c.error = "--quality takes a number from -0.1 to 1";
      c.pack.quality = static_cast<float>(q);
      break;
    }
    case Key::kFormatVersion:
      if (value == "4") c.pack.version = 4;
      else if (value == "5") c.pack.version = 5;
      else c.error = "--format-version takes 4 or 5";
      break;
    case Key::kStdout: c.to_stdout = true; break;
    case Key::kForce: c.force = true; break;
    case Key::kQuiet: c.quiet = true; break;
    case Key::kVerbose: c.verbose = true; break;
    case Key::kRecursive: c.recursive = true; break;
    case Key::kHelp: c.help = true; break;
    case Key::kVersion: c.version = true; break;
    case Key::kStrict: c.strict = true; break;
    case Key::kSharedHeaders: c.pack.shared_headers = true; break;
    case Key::kMemoryLimit:
      c.memory_limit = ParseSize(value);
      if (c.memory_limit == 0)
        c.error = "--memory-limit takes a size such as 512M or 2G (binary units K, M, G, T), not '" + value + "'";
      break;
  }
  return c.error.empty();
}
}  // namespace

PackCommandLine ParsePackCommandLine(const std::vector<std::string> &args) {
  PackCommandLine c;
  OptionScan scan;
  scan.find_long = FindLong;
  scan.find_short = [](char name) { return FindShortOption(kOptionTable, name); };
  scan.on_input = [&](const std::string &input) { c.inputs.push_back(input); };
  scan.on_option = [&](const OptionSpec &option, const std::string &value, const std::string &) {
    return Apply(c, static_cast<Key>(option.key), value);
  };
  const OptionProblem problem = ScanCommandLine(args, scan);
  const std::string shown = (problem.is_long ? "--" : "-") + problem.name;
  switch (problem.kind) {
    case OptionProblem::kNone: break;
    case OptionProblem::kUnknown:
    case OptionProblem::kTakesNoValue:
      c.error = "unknown option " + shown + (problem.has_value ? "=" + problem.value : "");
      break;
    case OptionProblem::kNeedsValue: c.error = "option " + shown + " needs a value"; break;
  }
  if (c.error.empty() && c.to_stdout && !c.output_path.empty()) c.error = "-o and -c cannot be used together";
  if (c.error.empty() && c.to_stdout && !c.output_dir.empty()) c.error = "-d and -c cannot be used together";
  if (c.error.empty() && c.pack.shared_headers && c.pack.codec != CodecChoice::kVorbis)
    c.error = "--shared-headers needs --codec vorbis";
  if (c.error.empty() && c.pack.codec == CodecChoice::kMpeg && !MpegEncoderAvailable())
    c.error = "--codec mpeg: this kwzpack was built without libmp3lame";
  return c;
}

std::string PackHelpText() {
  return "Usage: kwzpack [OPTION]... FILE...\n"
         "Pack tracker modules (IT, XM, S3M, MOD, MTM) into KWZ files.\n"
         "With no FILE, or when FILE is -, read standard input and write standard output.\n"
         "\n"
         "  -o, --output=FILE       write the (one) KWZ file to FILE ('-' for standard output)\n"
         "  -d, --output-dir=DIR    write every KWZ file into DIR (made when missing)\n"
         "  -c, --stdout            write to standard output\n"
         "  -f, --force             replace existing files; write to a terminal\n"
         "  -r, --recursive         pack the modules found in folders, recursively\n"
         "  -j, --jobs=N            pack N files at a time (default: one per core)\n"
         "  -q, --quiet             report errors only\n"
         "  -v, --verbose           also report what changes without changing the song\n"
         "      --codec=CODEC       sample storage: auto (default: per sample the smallest of\n"
         "                          raw, delta and predict; lossless), raw, delta, predict,\n"
         "                          or vorbis or mpeg (lossy)\n"
         "      --quality=Q         Vorbis quality, -0.1 to 1 (default 0.4)\n"
         "      --bitrate=KBPS      MPEG bitrate in kbit/s, 8 to 320 (default 128)\n"
         "      --shared-headers    Vorbis samples share their header pages\n"
         "      --format-version=V  container version 5 (default) or 4 for older hosts\n"
         "      --strict            fail when the module holds anything KWZ cannot keep\n"
         "      --memory-limit=SIZE fail a module whose packing would hold more than SIZE\n"
         "                          at once (512M, 2G; default: no limit)\n"
         "  -h, --help              show this help and exit\n"
         "  -V, --version           show the version and exit\n"
         "\n"
         "Output: song.it becomes song.kwz next to it (or in DIR). An existing file is\n"
         "replaced only with -f. What a KWZ file cannot hold is named on standard error.\n"
         "Exit status: 0 when every file was packed, 1 when some file failed, 2 for a bad\n"
         "command line.\n";
}

}  // namespace unkwz
