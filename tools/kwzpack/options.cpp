// SPDX-License-Identifier: Zlib
#include "options.h"

#include <cstdint>

#include "command_line.h"
#include "numbers.h"
#include "workers.h"
#include "pack/packing.h"

namespace unkwz {
namespace {
// Turns the arguments into a PackCommandLine and holds the help text. The scanner looks names up
// in kOptionTable and calls back for each option and input; Apply stores the value, and
// ParsePackCommandLine then checks the combinations once all options are known, so their order on
// the command line does not matter to those checks. Every problem ends up as text in the error
// field, which the caller must look at before using anything else. Rules between options belong
// after the scan, and limits of a single value in Apply.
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

// Ties a row of kOptionTable to its case in Apply. The scanner hands the key back through
// OptionSpec, and ParsePackCommandLine casts it to this type again. A new option needs an
// enumerator, a row, a case and its lines in PackHelpText.
enum class Key { kOutput, kOutputDir, kJobs, kCodec, kQuality, kFormatVersion, kStdout, kForce, kQuiet, kVerbose,
                 kRecursive, kHelp, kVersion, kStrict, kSharedHeaders, kBitrate, kFlat, kSkipExisting, kTest, kList,
                 kJson, kKeep, kRemove, kMemoryLimit, kVerify, kNoVerify };

// The first field is the short letter, or 0 for an option with a long name only. The third says
// whether a value is taken, and must be true for the keys whose case in Apply reads one.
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
    MakeOption(0, "flat", false, Key::kFlat),
    MakeOption('n', "skip-existing", false, Key::kSkipExisting),
    MakeOption('t', "test", false, Key::kTest),
    MakeOption('l', "list", false, Key::kList),
    MakeOption(0, "json", false, Key::kJson),
    MakeOption('k', "keep", false, Key::kKeep),
    MakeOption(0, "rm", false, Key::kRemove),
    MakeOption(0, "memory-limit", true, Key::kMemoryLimit),
    MakeOption(0, "verify", false, Key::kVerify),
    MakeOption(0, "no-verify", false, Key::kNoVerify),
};

// A long option may also be named by its one letter ("--o" is -o).
const OptionSpec *FindLong(const std::string &name) {
  // The table's long names win; the letter is tried only when they give nothing. A longer name
  // that is not found returns nullptr.
  if (const OptionSpec *entry = FindLongOption(kOptionTable, name)) return entry;
  return name.size() == 1 ? FindShortOption(kOptionTable, name[0]) : nullptr;
}

// Applies an option; false with an error for a bad value.
bool Apply(PackCommandLine &c, Key key, const std::string &value) {
  // A repeated option simply overwrites its field, so -j2 -j8 leaves 8. Switches ignore the value,
  // and some cases assign their field even after a bad value; that result is not used, because
  // main stops on the error.
  switch (key) {
    case Key::kOutput: c.output_path = value; break;
    case Key::kOutputDir: c.output_dir = value; break;
    case Key::kJobs: {
      uint64_t n = 0;
      // The upper bound makes the cast to unsigned below lossless. 0 is stored as it is and
      // becomes the number of cores later, in WorkerCount.
      if (!ParseWholeNumber(value, 0, kMaxJobs, &n))
        c.error = "-j takes a number of jobs from 0 (one per core) to " + std::to_string(kMaxJobs) + ", not '" + value + "'";
      c.jobs = static_cast<unsigned>(n);
      break;
    }
    case Key::kCodec:
      // An unknown word leaves the codec as it was, since ParseCodec assigns only on a match.
      if (!ParseCodec(value, &c.pack.codec)) c.error = "--codec takes auto, raw, delta, predict, vorbis or mpeg, not '" + value + "'";
      break;
    case Key::kBitrate: {
      uint64_t kbps = 0;
      // Both ends belong to the range: 8 and 320 are taken, 7 and 321 are not. The value therefore
      // fits the int it is cast to.
      if (!ParseWholeNumber(value, 8, 320, &kbps)) c.error = "--bitrate takes kbit/s from 8 to 320, not '" + value + "'";
      c.pack.mpeg_kbps = static_cast<int>(kbps);
      break;
    }
    case Key::kQuality: {
      double q = 0;
      // The range begins below zero, so a value that starts with a minus sign, such as -0.1, is
      // valid here.
      if (!ParseRealNumber(value, -0.1, 1.0, &q)) c.error = "--quality takes a number from -0.1 to 1, not '" + value + "'";
      c.pack.quality = static_cast<float>(q);
      break;
    }
    case Key::kFormatVersion:
      // Compared as text and not as a number, so "05" and "4.0" are refused too.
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
    // Both verify options write the same field, so the last one given wins. When neither is given,
    // kDefault remains and PackOneFile decides by -r; a plain bool could not tell "not given" from
    // "off".
    case Key::kVerify: c.verify = VerifyChoice::kOn; break;
    case Key::kNoVerify: c.verify = VerifyChoice::kOff; break;
    case Key::kSharedHeaders: c.pack.shared_headers = true; break;
    case Key::kFlat: c.flat = true; break;
    case Key::kSkipExisting: c.skip_existing = true; break;
    case Key::kTest: c.test = true; break;
    case Key::kList: c.list = true; break;
    case Key::kJson: c.json = true; break;
    case Key::kKeep: break;  // inputs are kept unless --rm; accepted for the habit of gzip -k
    case Key::kRemove: c.remove_input = true; break;
    case Key::kMemoryLimit:
      // UINT64_MAX as the bound means that only what the field can hold limits the size.
      if (!ParseByteSize(value, UINT64_MAX, &c.memory_limit))
        c.error = "--memory-limit takes a size such as 512M or 2G (binary units K, M, G, T), not '" + value + "'";
      break;
  }
  // Every case reports a bad value through c.error alone, so this one test covers them all.
  return c.error.empty();
}
}  // namespace

PackCommandLine ParsePackCommandLine(const std::vector<std::string> &args) {
  PackCommandLine c;
  OptionScan scan;
  scan.find_long = FindLong;
  // A lambda is needed here because FindShortOption takes the table as well as the letter.
  scan.find_short = [](char name) { return FindShortOption(kOptionTable, name); };
  // The callbacks hold references to c, so c has to outlive the scan. Inputs are kept in the order
  // given, which later decides the order of messages and which of two clashing files is packed.
  scan.on_input = [&](const std::string &input) { c.inputs.push_back(input); };
  scan.on_option = [&](const OptionSpec &option, const std::string &value, const std::string &) {
    return Apply(c, static_cast<Key>(option.key), value);
  };
  const OptionProblem problem = ScanCommandLine(args, scan);
  // Rebuilds the option as the user would recognise it, with two dashes for a long name and one
  // for a letter. It is used only in the error cases below.
  const std::string shown = (problem.is_long ? "--" : "-") + problem.name;
  switch (problem.kind) {
    case OptionProblem::kNone: break;
    case OptionProblem::kUnknown:
    // A value given to a switch shares the message for unknown options, with the value shown:
    // --flat=yes is reported as "unknown option --flat=yes".
    case OptionProblem::kTakesNoValue:
      c.error = "unknown option " + shown + (problem.has_value ? "=" + problem.value : "");
      break;
    case OptionProblem::kNeedsValue: c.error = "option " + shown + " needs a value"; break;
  }
  // Has to come before the next check and before writes is worked out: this way -t --json is
  // refused just like -t -l, and --json alone counts as a run that writes nothing.
  if (c.json) c.list = true;  // --json is the form of -l; alone it means -l
  // This and the checks below act only while c.error is empty, so the first problem found is the
  // one reported, and a bad value from the scan is not overwritten.
  if (c.error.empty() && c.test && c.list) c.error = "-t and -l each say what to do; give one of them";
  const bool writes = !c.test && !c.list;
  // With -l, --rm and -c may stand together, because nothing is written and PackOneFile then
  // removes nothing. Inputs that go to standard output only because they come from there are not
  // caught here; PackOneFile leaves them out by their path.
  if (c.error.empty() && c.remove_input && (c.to_stdout || c.output_path == "-") && writes)
    c.error = "--rm removes inputs whose KWZ files are written to files; not with -c";
  // Unlike the check above, this one also holds for -t and -l.
  if (c.error.empty() && c.remove_input && (c.pack.codec == CodecChoice::kVorbis || c.pack.codec == CodecChoice::kMpeg))
    c.error = "--rm with a lossy --codec would remove the only exact copy of the samples";
  // These three checks allow at most one of -o, -d and -c. Even "-o -" with -c is refused, though
  // both mean standard output.
  if (c.error.empty() && c.to_stdout && !c.output_path.empty()) c.error = "-o and -c cannot be used together";
  if (c.error.empty() && c.to_stdout && !c.output_dir.empty()) c.error = "-d and -c cannot be used together";
  if (c.error.empty() && !c.output_path.empty() && !c.output_dir.empty()) c.error = "-o and -d cannot be used together";
  // The default codec is auto, so --shared-headers alone is refused too. The codec may come later
  // on the command line, which is why Apply cannot check this.
  if (c.error.empty() && c.pack.shared_headers && c.pack.codec != CodecChoice::kVorbis)
    c.error = "--shared-headers needs --codec vorbis";
  // Asked here so that a build without the encoder fails once with a usage error, and not again
  // for each file.
  if (c.error.empty() && c.pack.codec == CodecChoice::kMpeg && !CodecAvailable(CodecChoice::kMpeg))
    c.error = "--codec mpeg: this kwzpack was built without libmp3lame";
  return c;
}

// The text is written by hand and not made from kOptionTable, so limits and defaults stand here a
// second time: 256 jobs is kMaxJobs, and 8 to 320 and -0.1 to 1 are the ranges in Apply. Change
// them together. The adjacent literals join into one string, so each line needs its own \n.
std::string PackHelpText() {
  return "Usage: kwzpack [OPTION]... [FILE]...\n"
         "Pack tracker modules (IT, XM, S3M, MOD, MTM) into KWZ files.\n"
         "\n"
         "Each FILE becomes FILE.kwz next to it (song.it gives song.it.kwz, which unkwz\n"
         "turns back into song.it); the input is kept. With no FILE, or when FILE is -,\n"
         "read standard input and write standard output.\n"
         "\n"
         "  -o, --output=FILE       write the (one) KWZ file to FILE (- is stdout)\n"
         "  -d, --output-dir=DIR    write every KWZ file into DIR (made when missing)\n"
         "  -c, --stdout            write to standard output\n"
         "  -f, --force             replace existing files; write to a terminal\n"
         "  -n, --skip-existing     skip a file whose output exists already\n"
         "  -r, --recursive         pack the modules found in folders (by their first\n"
         "                          bytes, whatever their names); with -d the folders\n"
         "                          below each one are kept under DIR\n"
         "      --flat              with -r -d: every KWZ file straight into DIR\n"
         "  -j, --jobs=N            pack N files at once, 0 to 256 (default and 0: one\n"
         "                          per core); messages keep the input order\n"
         "  -l, --list              one line per file: sizes, ratio, format; totals;\n"
         "                          write nothing\n"
         "  -t, --test              read and pack every module; write nothing\n"
         "      --json              -l as JSON Lines (alone: -l)\n"
         "      --codec=CODEC       sample storage: auto (default: per sample the\n"
         "                          smallest of raw, delta and predict; lossless), raw,\n"
         "                          delta, predict, or vorbis or mpeg (lossy)\n"
         "      --quality=Q         Vorbis quality, -0.1 to 1 (default 0.4)\n"
         "      --bitrate=KBPS      MPEG bitrate in kbit/s, 8 to 320 (default 128)\n"
         "      --shared-headers    Vorbis samples share their header pages\n"
         "      --format-version=V  container version 5 (default) or 4 for older hosts\n"
         "      --strict            fail when the module holds anything KWZ cannot keep\n"
         "      --verify            decode each KWZ file made and compare its song with the\n"
         "                          module's, field by field (default with -r)\n"
         "      --no-verify         do not (not even with -r)\n"
         "      --memory-limit=SIZE fail a module whose packing would hold more than\n"
         "                          SIZE at once (512M, 2G; default: no limit)\n"
         "  -k, --keep              keep the inputs (the default; for gzip habits)\n"
         "      --rm                remove each input once its KWZ file is written (not\n"
         "                          when anything was dropped)\n"
         "  -q, --quiet             report errors and what was dropped only\n"
         "  -v, --verbose           name every file packed, and what changes without\n"
         "                          changing the song\n"
         "  -h, --help              show this help and exit\n"
         "  -V, --version           show the version and exit\n"
         "\n"
         "An existing output fails the file unless -f or -n is given; devices and pipes\n"
         "are written into; an input is never replaced. Output appears only when it is\n"
         "complete, with the input's permissions and time. What a KWZ file cannot hold\n"
         "is named on standard error (\"drops:\") and counted. Exit status: 0 when every\n"
         "file was packed (or skipped), 1 when any failed, 2 for a command-line error.\n"
         "unkwz turns KWZ files back into modules, with the same options and habits.\n";
}

}  // namespace unkwz
