#include "convert.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/decode.h"
#include "container/parser.h"
#include "container/song.h"
#include "container/unpack.h"
#include "input.h"
#include "naming.h"
#include "safe_output.h"
#include "unkwz.h"

namespace unkwz {
namespace {
ConvertResult Failed(std::string message) {
  ConvertResult result;
  result.outcome = Outcome::kFailed;
  result.message = std::move(message);
  return result;
}

std::string DecodeProblem(Status status) {
  if (status == Status::kNoMemory) return "out of memory (or the rebuilt module would reach 4 GiB)";
  return "damaged data: the song data does not unpack or is cut short";
}

// The format the song is written in, read from the song data alone: no
// sample is decoded.
Status ProbeFormat(const std::vector<uint8_t> &bytes, ModuleFormat &format) {
  DecodeContext ctx{};
  ctx.input = MakeInputView(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ctx.skip_samples = true;
  Song *song = nullptr;
  const Status status = ParseSong(ctx, &song);
  if (status != Status::kOk) return status;
  format = ChooseModuleFormat(song->header.flags);
  FreeSong(song);
  return Status::kOk;
}

// Why `path` must not be written, or "" when it may be.
std::string TargetProblem(const std::string &path, const Options &options, const FileIdentities &inputs) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return {};
  if (!options.force) return path + " exists already (use -f/--force to replace it)";
  if (S_ISDIR(info.st_mode)) return "cannot write " + path + ": it is a directory";
  if (inputs.count({info.st_dev, info.st_ino}) != 0) return "the output " + path + " is an input; it is never replaced";
  return {};
}
}  // namespace

std::string DisplayName(const std::string &input) { return input == "-" ? "(standard input)" : input; }

bool WritesToStdout(const std::string &input, const Options &options) {
  if (options.to_stdout || options.output_path == "-") return true;
  return input == "-" && options.output_path.empty();
}

std::string IdentityProblem(const std::vector<uint8_t> &bytes) {
  if (!StartsLikeKwz(bytes.data(), bytes.size())) return "not a KWZ file";
  if (bytes.size() < 4) return "damaged data: the file ends after \"KWZ\"";
  if (bytes[3] > kKwzMaxVersion)
    return "KWZ version " + std::to_string(bytes[3]) + " is newer than this program knows (it reads versions 0 to " +
           std::to_string(kKwzMaxVersion) + ")";
  return {};
}

ConvertResult ConvertOne(const std::string &input, const Options &options, const FileIdentities &inputs) {
  if (input == "-" && isatty(STDIN_FILENO)) return Failed("standard input is a terminal; give a file or redirect it");
  InputFile file = ReadWholeInput(input);
  if (!file.error.empty()) return Failed(file.error);
  if (std::string problem = IdentityProblem(file.bytes); !problem.empty()) return Failed(problem);

  ModuleFormat format;
  if (const Status status = ProbeFormat(file.bytes, format); status != Status::kOk) return Failed(DecodeProblem(status));

  const bool to_stdout = WritesToStdout(input, options);
  std::string target;
  if (!to_stdout) {
    target = options.output_path.empty() ? OutputPathFor(input, options.output_dir, format) : options.output_path;
    // Checked before the decode too, so that a second run over a collection
    // does not decode everything again just to refuse it.
    if (std::string problem = TargetProblem(target, options, inputs); !problem.empty()) return Failed(problem);
  }

  DecodeContext ctx{};
  const uint32_t flags = options.skip_samples ? UNKWZ_SKIP_SAMPLES : 0;
  const Status status = DecodeKwz(ctx, file.bytes.data(), static_cast<uint32_t>(file.bytes.size()), flags);
  if (status != Status::kOk) return Failed(DecodeProblem(status));

  ConvertResult result;
  // The decode tolerates a file cut short, reading zeros past its end; the
  // module is written, but the user should know it is not all there.
  if (ctx.input.overrun) result.warning = "the file ends early; what is missing was rebuilt as zeros";
  result.format = format;
  result.input_size = file.bytes.size();
  result.output_size = ctx.output.length;
  result.output = target;
  file.bytes = {};  // the input is no longer needed while the output is written

  if (to_stdout) {
    if (!WriteAll(STDOUT_FILENO, ctx.output.data, ctx.output.length)) {
      const int error_number = errno;
      OutputRelease(ctx.output);
      return Failed(std::string("cannot write to standard output: ") + strerror(error_number));
    }
  } else {
    const WriteOutcome written = WriteFileSafely(target, ctx.output.data, ctx.output.length, options.force);
    if (written.error == WriteError::kExists) {
      OutputRelease(ctx.output);
      return Failed(target + " exists already (use -f/--force to replace it)");
    }
    if (written.error == WriteError::kCannotWrite) {
      OutputRelease(ctx.output);
      return Failed("cannot write " + target + ": " + strerror(written.error_number));
    }
  }
  OutputRelease(ctx.output);
  result.outcome = Outcome::kConverted;
  return result;
}

}  // namespace unkwz
