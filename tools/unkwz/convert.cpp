// SPDX-License-Identifier: Zlib
#include "convert.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "input.h"
#include "naming.h"
#include "platform.h"
#include "reporter.h"
#include "safe_output.h"
#include "text_escape.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// Serves the exits of ConvertOne that come before any decode. input_size stays 0 here, and
// RunConversions then puts the size found by the walk in its place.
ConvertResult Failed(std::string message) {
  ConvertResult result;
  result.outcome = Outcome::kFailed;
  result.message = std::move(message);
  return result;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes (" + HumanBytes(n) + ")"; }

// What to do with the output path before anything is decoded.
enum class Target { kCreate, kReplace, kWriteInto, kSkip, kRefuse };

// The default means that nothing is in the way: CheckTarget returns it untouched when no file has
// the output's name.
struct TargetCheck {
  Target target = Target::kCreate;
  std::string problem;  // for kSkip and kRefuse
};

// What LookAtOutput finds is judged before the options, so neither -f nor -n has a say over a
// folder, an input of this run or a target that is written into. Only a regular file gets as far
// as the options, and there -n is asked first: with both -n and -f, an existing x.it is skipped,
// not replaced.
TargetCheck CheckTarget(const std::string &path, const Options &options, const FileIdentities &inputs) {
  switch (LookAtOutput(path, inputs)) {
    case ExistingOutput::kNone: return {};
    case ExistingOutput::kFolder: return {Target::kRefuse, "cannot write " + ShownName(path) + ": it is a directory"};
    case ExistingOutput::kWriteInto: return {Target::kWriteInto, {}};
    case ExistingOutput::kInput: return {Target::kRefuse, "the output " + ShownName(path) + " is an input; it is never replaced"};
    case ExistingOutput::kRegular: break;
  }
  if (options.skip_existing) return {Target::kSkip, ShownName(path) + " exists already"};
  if (!options.force) return {Target::kRefuse, ShownName(path) + " exists already (use -f to replace it, -n to skip it)"};
  return {Target::kReplace, {}};
}

// Carried through the decoder's void pointer. The three pointers borrow ConvertOne's arguments;
// path and check are filled by AcceptFormat and read back by ConvertOne and WriteModuleFile once
// the decode returns.
struct TargetChoice {
  const WalkedInput *input;
  const Options *options;
  const FileIdentities *inputs;
  std::string path;
  TargetCheck check;
};

// Asked by the decode once the format is known: the output's name depends
// on it, and a file whose output may not be written is not decoded.
bool AcceptFormat(ModuleFormat format, void *arg) {
  // The cast relies on accept_arg being the address of a TargetChoice, as ConvertOne sets it.
  auto &choice = *static_cast<TargetChoice *>(arg);
  const Options &o = *choice.options;
  const std::string subfolder = o.flat ? std::string() : choice.input->subfolder;
  choice.path = o.output_path.empty() ? OutputPathFor(choice.input->path, o.output_dir, subfolder, format) : o.output_path;
  choice.check = CheckTarget(choice.path, o, *choice.inputs);
  // Returning false makes the decode come back as declined, with the reason left in choice.check.
  return choice.check.target != Target::kSkip && choice.check.target != Target::kRefuse;
}

// Returns "" when the module is written, otherwise the reason it was not. It needs a choice that
// AcceptFormat has filled and accepted, and decoded must not have been released yet.
std::string WriteModuleFile(const TargetChoice &choice, const KwzInspection &decoded, const FileLook &look) {
  const std::string &path = choice.path;
  WriteOutcome written;
  if (choice.check.target == Target::kWriteInto) {
    written = WriteIntoExisting(path, decoded.module, decoded.module_length);
    if (written.error == WriteError::kCannotWrite && written.error_number == EPIPE) EndOnClosedPipe();
  } else {
    // Folders are made only now, after the decode, so an input that fails to decode leaves no
    // empty folders behind under -d.
    if (!choice.options->output_dir.empty() && !MakeFolderTree(DirName(path)))
      return "cannot make the folder " + ShownName(DirName(path)) + ": " + strerror(errno);
    // Replacing is allowed only if CheckTarget saw a regular file and -f was given. A file that
    // appears under this name after that check is reported as kExists below.
    written = WriteFileSafely(path, decoded.module, decoded.module_length, choice.check.target == Target::kReplace, look);
  }
  if (written.error == WriteError::kExists) return ShownName(path) + " exists already (use -f to replace it, -n to skip it)";
  if (written.error == WriteError::kCannotWrite) return "cannot write " + ShownName(path) + ": " + strerror(written.error_number);
  return {};
}

// The name is copied into a std::string, so the result stays valid after ReleaseInspection. A song
// without a name gives "", since a std::string cannot be made from a null pointer.
void KeepListFields(const KwzInspection &decoded, ConvertResult &result) {
  result.format = decoded.format;
  result.format_known = true;
  result.song_name = decoded.name != nullptr ? decoded.name : "";
  result.channels = decoded.channels;
  result.patterns = decoded.patterns;
  result.samples = decoded.sample_count;
  result.truncated = decoded.truncated;
}
}  // namespace

std::string DisplayName(const std::string &input) { return input == "-" ? "(standard input)" : ShownName(input); }

// NameClashes asks this too, so both agree on which inputs make a file. -t and -l come first and
// win over any output option. Standard input goes to standard output only by default: "-" with -d
// makes a file in that folder.
bool WritesToStdout(const std::string &input, const Options &options) {
  if (options.test || options.list || options.info) return false;
  if (options.to_stdout || options.output_path == "-") return true;
  return input == "-" && options.output_path.empty() && options.output_dir.empty();
}

std::string IdentityProblem(const std::vector<uint8_t> &bytes) { return KwzStartProblem(bytes.data(), bytes.size()); }

// Call this only for a status other than kOk and before the inspection is released. Damage is told
// from the status alone; after that the refusal decides, and a failure with no refusal is put down
// to memory. memory_limit is used only in the text for kOverLimit, the one limit the user can
// move.
std::string DecodeProblem(const KwzInspection &inspection, uint64_t memory_limit) {
  if (inspection.status == Status::kCorrupt || inspection.status == Status::kNotKwz)
    return "damaged data: the song data does not unpack or is cut short";
  switch (inspection.refusal) {
    case Refusal::kBlockTooLarge:
      return "the file is damaged or hostile: it asks for a buffer of " + Bytes(inspection.refused_size) +
             ", over the limit of 2 GiB";
    case Refusal::kOutputTooLarge:
      return "the file is damaged or hostile: its module would be " + Bytes(inspection.refused_size) +
             ", over the limit of 4 GiB";
    case Refusal::kOverLimit:
      return "its decode asks for at least " + Bytes(inspection.refused_size) + ", over the limit of " +
             Bytes(memory_limit) + " (--memory-limit)";
    case Refusal::kTooMuchWork:
      return "the file is damaged or hostile: its Vorbis headers ask for more decoding work than a file of its size "
             "can justify";
    case Refusal::kNone: break;
  }
  return "out of memory";
}

ConvertResult ConvertOne(const WalkedInput &input, const Options &options, const FileIdentities &inputs) {
  const std::string &path = input.path;
  // Checked before reading, which would otherwise sit waiting for typed input.
  if (path == "-" && IsTerminal(STDIN_FILENO)) return Failed("standard input is a terminal; give a file or redirect it");
  const FileLook look = LookOfInput(path);
  InputFile file = ReadWholeInput(path);
  if (!file.error.empty()) return Failed(file.error);
  if (std::string problem = IdentityProblem(file.bytes); !problem.empty()) return Failed(problem);

  const bool to_stdout = WritesToStdout(path, options);
  // With -t or -l both flags are false: the song is decoded and nothing is written.
  const bool to_file = !to_stdout && !options.test && !options.list;
  TargetChoice choice{&input, &options, &inputs, {}, {}};
  InspectOptions how;
  how.skip_samples = options.skip_samples || options.list;
  how.decode_mpeg = !options.mpeg_silence;
  how.memory_limit = options.memory_limit;
  // Without this callback AcceptFormat does not run, so choice.path stays empty for standard
  // output, -t and -l.
  if (to_file) {
    how.accept_format = AcceptFormat;
    how.accept_arg = &choice;
  }
  KwzInspection decoded;
  InspectKwz(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()), how, decoded);

  ConvertResult result;
  // Taken before the bytes are emptied, when the size would read 0.
  result.input_size = file.bytes.size();
  file.bytes = {};  // the input is no longer needed while the output is written
  // Only AcceptFormat declines, so choice.check holds kSkip or kRefuse with its reason.
  if (decoded.declined) {
    result.outcome = choice.check.target == Target::kSkip ? Outcome::kSkipped : Outcome::kFailed;
    result.message = choice.check.problem;
    result.output = choice.path;
    ReleaseInspection(decoded);
    return result;
  }
  if (decoded.status != Status::kOk) {
    // The outcome is left at its default, kFailed, here and at the other failures below.
    result.message = DecodeProblem(decoded, options.memory_limit);
    ReleaseInspection(decoded);
    return result;
  }
  KeepListFields(decoded, result);
  result.output_size = decoded.module_length;
  result.output = choice.path;
  // The decode tolerates a file cut short, reading zeros past its end; the
  // module is written, but the user should know it is not all there.
  // A test fails it, as gzip -t fails a file cut short.
  if (decoded.truncated) {
    if (options.strict || options.test) {
      result.message = std::string("the file ends early (what is missing would be rebuilt as zeros); ") +
                       (options.test ? "the test fails it" : "--strict refuses it");
      ReleaseInspection(decoded);
      return result;
    }
    result.warning = "the file ends early; what is missing was rebuilt as zeros";
  }
  // -o names the file, and its extension may say another format than the
  // song has: the module is written as named, with a word.
  if (to_file && !options.output_path.empty()) {
    const char *named = FormatNamedBy(options.output_path);
    // The std::string makes this compare characters, not pointers. An IT song with -o tune.xm is
    // warned about; an extension that names no format is not.
    if (named != nullptr && std::string(named) != LabelOf(decoded.format).label) {
      if (!result.warning.empty()) result.warning += "; ";
      result.warning += std::string("the module is ") + LabelOf(decoded.format).label + ", but the name " +
                        DisplayName(options.output_path) + " says " + named;
    }
  }

  // MPEG sounds that only a missing libmpg123 kept out of the module: the
  // user should know, and the input is their only copy.
  bool mpeg_lost = false;
  for (uint32_t s = 0; s < decoded.sample_count; ++s) {
    mpeg_lost = mpeg_lost || (decoded.samples[s].storage == SampleStorage::kMpeg &&
                              decoded.samples[s].mpeg == MpegDecoding::kUnavailable);
  }
  if (mpeg_lost) {
    if (!result.warning.empty()) result.warning += "; ";
    result.warning += "libmpg123 cannot be loaded: MPEG samples were written as silence";
    if (to_file && options.remove_input) result.warning += " (the input is kept)";
  }
  // Order entries and patterns the module's format cannot name.
  const bool orders_lost = decoded.orders_left_out != 0 || decoded.patterns_left_out != 0;
  if (orders_lost) {
    if (!result.warning.empty()) result.warning += "; ";
    result.warning += "the MOD file cannot hold " + std::to_string(decoded.orders_left_out) + " order entries and " +
                      std::to_string(decoded.patterns_left_out) +
                      " patterns of the song (pattern numbers above 127, entries past its end)";
    // Must match the condition for removing the input below.
    if (to_file && options.remove_input) result.warning += " (the input is kept)";
  }

  std::string problem;
  if (to_stdout) {
    if (!WriteAll(STDOUT_FILENO, decoded.module, decoded.module_length)) {
      // errno is read straight after the failed write, before another call can change it.
      if (errno == EPIPE) EndOnClosedPipe();
      problem = std::string("cannot write to standard output: ") + strerror(errno);
    }
  } else if (to_file) {
    problem = WriteModuleFile(choice, decoded, look);
  }
  // decoded.module is gone after this; problem and result hold their own copies.
  ReleaseInspection(decoded);
  if (!problem.empty()) {
    result.message = problem;
    return result;
  }
  // The input is removed only after a new file holds the whole module. Something written into,
  // such as a pipe, may keep no copy, and standard input has no file to remove.
  if (to_file && options.remove_input && !mpeg_lost && !orders_lost && path != "-" && choice.check.target != Target::kWriteInto) {
    if (RemoveFile(path) != 0) result.warning = std::string("the input was not removed: ") + strerror(errno);
  }
  // Set last, so that no earlier return can count as converted. An input that could not be removed
  // still does, as its module is written.
  result.outcome = Outcome::kConverted;
  return result;
}

}  // namespace unkwz
