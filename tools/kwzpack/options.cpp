#include "options.h"

#include <cstdlib>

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

// Applies an option that takes a value; false with an error for a bad one.
bool TakeValue(PackCommandLine &c, const std::string &name, const std::string &value) {
  if (name == "o" || name == "output") c.output_path = value;
  else if (name == "d" || name == "output-dir") c.output_dir = value;
  else if (name == "j" || name == "jobs") {
    if (!ParseUnsigned(value, &c.jobs) || c.jobs == 0 || c.jobs > 1024) c.error = "-j takes a number of jobs from 1 to 1024";
  } else if (name == "codec") {
    if (!ParseCodec(value, &c.pack.codec)) c.error = "--codec takes auto, raw, delta, predict, vorbis or mpeg, not '" + value + "'";
  } else if (name == "bitrate") {
    unsigned kbps = 0;
    if (!ParseUnsigned(value, &kbps) || kbps < 8 || kbps > 320) c.error = "--bitrate takes kbit/s from 8 to 320";
    c.pack.mpeg_kbps = static_cast<int>(kbps);
  } else if (name == "quality") {
    char *end = nullptr;
    const double q = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || q < -0.1 || q > 1.0) c.error = "--quality takes a number from -0.1 to 1";
    c.pack.quality = static_cast<float>(q);
  } else if (name == "format-version") {
    if (value == "4") c.pack.version = 4;
    else if (value == "5") c.pack.version = 5;
    else c.error = "--format-version takes 4 or 5";
  }
  return c.error.empty();
}

bool NeedsValue(const std::string &name) {
  return name == "o" || name == "output" || name == "d" || name == "output-dir" || name == "j" || name == "jobs" ||
         name == "codec" || name == "quality" || name == "bitrate" || name == "format-version";
}

bool SetFlag(PackCommandLine &c, const std::string &name) {
  if (name == "c" || name == "stdout") c.to_stdout = true;
  else if (name == "f" || name == "force") c.force = true;
  else if (name == "q" || name == "quiet") c.quiet = true;
  else if (name == "v" || name == "verbose") c.verbose = true;
  else if (name == "r" || name == "recursive") c.recursive = true;
  else if (name == "h" || name == "help") c.help = true;
  else if (name == "V" || name == "version") c.version = true;
  else if (name == "strict") c.strict = true;
  else if (name == "shared-headers") c.pack.shared_headers = true;
  else return false;
  return true;
}
}  // namespace

PackCommandLine ParsePackCommandLine(const std::vector<std::string> &args) {
  PackCommandLine c;
  bool options_end = false;
  for (size_t i = 0; i < args.size() && c.error.empty(); ++i) {
    const std::string &arg = args[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      c.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2), value;
      const size_t equals = name.find('=');
      const bool has_value = equals != std::string::npos;
      if (has_value) value = name.substr(equals + 1), name = name.substr(0, equals);
      if (NeedsValue(name)) {
        if (!has_value) {
          if (i + 1 >= args.size()) {
            c.error = "option --" + name + " needs a value";
            break;
          }
          value = args[++i];
        }
        TakeValue(c, name, value);
      } else if (has_value || !SetFlag(c, name)) {
        c.error = "unknown option --" + name + (has_value ? "=" + value : "");
      }
      continue;
    }
    for (size_t k = 1; k < arg.size() && c.error.empty(); ++k) {
      const std::string name(1, arg[k]);
      if (NeedsValue(name)) {
        std::string value = arg.substr(k + 1);
        if (value.empty()) {
          if (i + 1 >= args.size()) {
            c.error = "option -" + name + " needs a value";
            break;
          }
          value = args[++i];
        }
        TakeValue(c, name, value);
        break;
      }
      if (!SetFlag(c, name)) c.error = "unknown option -" + name;
    }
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
         "  -h, --help              show this help and exit\n"
         "  -V, --version           show the version and exit\n"
         "\n"
         "Output: song.it becomes song.kwz next to it (or in DIR). An existing file is\n"
         "replaced only with -f. What a KWZ file cannot hold is named on standard error.\n"
         "Exit status: 0 when every file was packed, 1 when some file failed, 2 for a bad\n"
         "command line.\n";
}

}  // namespace unkwz
