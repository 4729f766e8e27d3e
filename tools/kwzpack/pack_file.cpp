// SPDX-License-Identifier: Zlib
#include "pack_file.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "paths.h"
#include "platform.h"
#include "safe_output.h"
#include "text_escape.h"
#include "pack/packing.h"

namespace unkwz {
namespace {
std::string Percent(uint64_t part, uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// What to do with the output path before anything is read.
enum class Target { kCreate, kReplace, kWriteInto };

// Empty, or why the output may not be written (with `skip` for -n).
std::string CheckTarget(const std::string &path, const PackCommandLine &c, const FileIdentities &inputs, Target *target,
                        bool *skip) {
  *target = Target::kCreate;
  switch (LookAtOutput(path, inputs)) {
    case ExistingOutput::kNone: return {};
    case ExistingOutput::kFolder: return "cannot write " + ShownName(path) + ": it is a directory";
    case ExistingOutput::kWriteInto: *target = Target::kWriteInto; return {};
    case ExistingOutput::kInput: return "the output " + ShownName(path) + " is an input; it is never replaced";
    case ExistingOutput::kRegular: break;
  }
  if (c.skip_existing) {
    *skip = true;
    return ShownName(path) + " exists already";
  }
  if (!c.force) return ShownName(path) + " exists already (use -f to replace it, -n to skip it)";
  *target = Target::kReplace;
  return {};
}

std::string WriteProblem(const std::string &path, const WriteOutcome &written) {
  if (written.error == WriteError::kExists) return ShownName(path) + " exists already (use -f to replace it, -n to skip it)";
  if (written.error == WriteError::kCannotWrite) return "cannot write " + ShownName(path) + ": " + std::strerror(written.error_number);
  return {};
}

PackResult Failed(PackResult result, const std::string &name, std::string message) {
  result.outcome = PackResult::kFailed;
  result.said.push_back({FileMessage::kError, name + ": " + message});
  result.message = std::move(message);
  return result;
}

// What is decided before the file is read: skipped or failed by the walk,
// its output taken by an earlier input, a terminal for standard input.
bool Prejudged(const PackInput &input, const std::string &clash, const std::string &name, PackResult &result) {
  if (input.disposition == PackInput::kSkip) {
    result.outcome = PackResult::kSkipped;
    result.message = input.note;
    // What a walk meets that is no module is expected there.
    result.said.push_back({input.from_walk ? FileMessage::kVerbose : FileMessage::kNote, name + ": " + input.note + ", skipped"});
    return true;
  }
  std::string problem = input.disposition == PackInput::kFail ? input.note : clash;
  if (problem.empty() && input.path == "-" && IsTerminal(STDIN_FILENO))
    problem = "standard input is a terminal; give a file or redirect it";
  if (problem.empty()) return false;
  result = Failed(std::move(result), name, problem);
  return true;
}

// Writes the KWZ file to `output` ("-": standard output; "": nowhere);
// empty, or the message for the user.
std::string WriteKwz(const std::string &output, Target target, const std::vector<uint8_t> &kwz, const FileLook &look,
                     const PackCommandLine &c) {
  if (output.empty()) return {};
  if (output == "-") {
    if (WriteAll(STDOUT_FILENO, kwz.data(), kwz.size())) return {};
    if (errno == EPIPE) EndOnClosedPipe();
    return std::string("cannot write to standard output: ") + std::strerror(errno);
  }
  WriteOutcome written;
  if (target == Target::kWriteInto) {
    written = WriteIntoExisting(output, kwz.data(), kwz.size());
    if (written.error == WriteError::kCannotWrite && written.error_number == EPIPE) EndOnClosedPipe();
  } else {
    if (!c.output_dir.empty() && !MakeFolderTree(DirName(output)))
      return "cannot make the folder " + ShownName(DirName(output)) + ": " + std::strerror(errno);
    written = WriteFileSafely(output, kwz.data(), kwz.size(), target == Target::kReplace, look);
  }
  return WriteProblem(output, written);
}

// --rm, once the KWZ file is safely written: an input the KWZ file does not
// wholly hold is the only copy of what was dropped, and is kept.
void RemoveInput(const std::string &path, const std::string &name, PackResult &result) {
  if (!result.dropped.empty()) {
    result.said.push_back({FileMessage::kNote, name + ": kept (--rm): its KWZ file does not hold all of it"});
  } else if (RemoveFile(path) != 0) {
    result.said.push_back({FileMessage::kNote, name + ": warning: the input was not removed: " + std::strerror(errno)});
  }
}

}  // namespace

std::string ShownInput(const std::string &path) { return path == "-" ? "(standard input)" : ShownName(path); }

bool PacksToStdout(const PackInput &input, const PackCommandLine &c) {
  if (c.test || c.list) return false;
  if (c.to_stdout || c.output_path == "-") return true;
  return input.path == "-" && c.output_path.empty() && c.output_dir.empty();
}

std::string OutputOf(const PackInput &input, const PackCommandLine &c) {
  if (c.test || c.list) return {};
  if (PacksToStdout(input, c)) return "-";
  if (!c.output_path.empty()) return c.output_path;
  return KwzName(input.path, c.output_dir, c.flat ? "" : input.subfolder);
}

PackResult PackOneFile(const PackInput &input, const PackCommandLine &c, const FileIdentities &identities,
                       const std::string &clash) {
  PackResult result;
  const std::string name = ShownInput(input.path);
  result.in_bytes = input.size;
  if (Prejudged(input, clash, name, result)) return result;

  const std::string output = OutputOf(input, c);
  Target target = Target::kCreate;
  if (!output.empty() && output != "-") {
    bool skip = false;
    const std::string problem = CheckTarget(output, c, identities, &target, &skip);
    if (skip) {
      result.outcome = PackResult::kSkipped;
      result.message = problem;
      result.said.push_back({FileMessage::kVerbose, name + ": " + problem + ", skipped"});
      return result;
    }
    if (!problem.empty()) return Failed(result, name, problem);
  }
  const FileLook look = LookOfInput(input.path);
  std::vector<uint8_t> module;
  std::string error;
  if (!ReadModuleFile(input.path, &module, &error)) return Failed(result, name, error);
  result.in_bytes = module.size();
  // Verify (on by default for folders) decodes the KWZ file and compares
  // its song with the module's.
  const bool verify = c.verify == VerifyChoice::kOn || (c.verify == VerifyChoice::kDefault && c.recursive);
  PackOutcome packed = PackModuleFile(module.data(), static_cast<uint32_t>(module.size()), c.pack, verify, c.memory_limit);
  module = {};
  if (!packed.read) return Failed(result, name, packed.error);
  result.format = ModuleFormatName(packed.format);
  std::vector<uint8_t> kwz = std::move(packed.kwz);
  result.dropped = packed.dropped;
  result.out_bytes = kwz.size();
  // What the KWZ file does not hold is said even with -q: it is lost.
  for (const std::string &what : result.dropped)
    result.said.push_back({FileMessage::kError, name + ": " + (c.strict ? "cannot keep: " : "drops: ") + what});
  if (c.verbose)
    for (const std::string &what : packed.notes) result.said.push_back({FileMessage::kVerbose, name + ": note: " + what});
  if (c.strict && !result.dropped.empty()) return Failed(result, name, "not packed (--strict)");
  // A KWZ file that does not give its song back is not written.
  if (verify && !packed.verified) return Failed(result, name, "verify failed, not written: " + packed.verify_failure);
  if (verify) result.said.push_back({FileMessage::kVerbose, name + ": verified: the KWZ file gives the song back"});

  if (std::string problem = WriteKwz(output, target, kwz, look, c); !problem.empty()) return Failed(result, name, problem);
  if (output != "-") result.output = output;
  result.outcome = PackResult::kPacked;

  const std::string sizes = std::string(result.format) + ", " + std::to_string(result.in_bytes) + " -> " +
                            std::to_string(result.out_bytes) + " bytes, " + Percent(result.out_bytes, result.in_bytes);
  if (c.test) result.said.push_back({FileMessage::kVerbose, name + ": OK (" + sizes + ")"});
  else if (!c.list)
    result.said.push_back({FileMessage::kVerbose, name + " -> " + (output == "-" ? "(standard output)" : ShownName(output)) +
                                                      " (" + sizes + ")"});
  if (c.remove_input && !output.empty() && output != "-" && input.path != "-" && target != Target::kWriteInto)
    RemoveInput(input.path, name, result);
  return result;
}

}  // namespace unkwz
