// SPDX-License-Identifier: Zlib
// kwzpack: packs tracker modules (IT, XM, S3M, MOD, MTM) into KWZ files.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "files.h"
#include "options.h"
#include "platform.h"
#include "safe_output.h"
#include "workers.h"
#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "pack/readers/song_draft.h"
#include "unkwz.h"

using namespace unkwz;

namespace {
int UsageError(const std::string &message) { return unkwz::UsageError("kwzpack", message); }

std::string DisplayName(const std::string &path) { return path == "-" ? "(standard input)" : path; }

struct Job {
  PackInput input;
  std::string output;     // the KWZ file's path, or "-" for standard output
  bool done = false;
  bool ok = false;
  std::vector<std::string> lines;  // what to say on standard error, in order
  std::vector<uint8_t> kwz;        // kept only for standard output
  uint64_t in_bytes = 0, out_bytes = 0;
};

void Say(Job &job, const std::string &what) { job.lines.push_back("kwzpack: " + DisplayName(job.input.path) + ": " + what); }

void PackOne(Job &job, const PackCommandLine &c, const FileIdentities &identities) {
  if (!job.input.error.empty()) return Say(job, job.input.error);
  std::vector<uint8_t> module;
  std::string error;
  if (!ReadModuleFile(job.input.path, &module, &error)) return Say(job, "cannot read: " + error);
  job.in_bytes = module.size();
  ReadLimits limits;
  limits.memory_limit = c.memory_limit;
  ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()), limits);
  if (read.song == nullptr) return Say(job, read.error);
  std::vector<uint8_t> kwz = PackModuleSong(*read.song, c.pack, read.report);
  FreeSong(read.song);
  for (const std::string &what : read.report.dropped)
    if (!c.quiet || c.strict) Say(job, std::string(c.strict ? "cannot keep: " : "drops: ") + what);
  if (c.verbose)
    for (const std::string &what : read.report.notes) Say(job, "note: " + what);
  if (c.strict && !read.report.dropped.empty()) return Say(job, "not packed (--strict)");
  job.out_bytes = kwz.size();
  if (job.output == "-") {
    job.kwz = std::move(kwz);
  } else {
    error = WritePacked(job.output, kwz, c.force, identities);
    if (!error.empty()) return Say(job, error);
  }
  if (c.verbose)
    Say(job, Format("%llu bytes -> %s, %llu bytes (%.1f%%)", static_cast<unsigned long long>(job.in_bytes),
                    job.output == "-" ? "standard output" : job.output.c_str(),
                    static_cast<unsigned long long>(job.out_bytes),
                    job.in_bytes ? 100.0 * static_cast<double>(job.out_bytes) / static_cast<double>(job.in_bytes) : 0.0));
  job.ok = true;
}

// Prints what finished jobs have to say, in input order, and a progress line
// on a terminal.
struct Reporter {
  std::mutex lock;
  size_t next = 0;
  bool progress = false;
  bool progress_shown = false;

  void Flush(std::vector<Job> &jobs, size_t finished) {
    std::lock_guard<std::mutex> guard(lock);
    while (next < jobs.size() && jobs[next].done) {
      if (progress_shown) std::fputs("\r\033[K", stderr), progress_shown = false;
      for (const std::string &line : jobs[next].lines) std::fprintf(stderr, "%s\n", line.c_str());
      if (jobs[next].output == "-" && jobs[next].ok && !WriteAll(STDOUT_FILENO, jobs[next].kwz.data(), jobs[next].kwz.size())) {
        std::fprintf(stderr, "kwzpack: cannot write to standard output\n");
        jobs[next].ok = false;
      }
      ++next;
    }
    if (progress && next < jobs.size()) {
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", finished, jobs.size(), DisplayName(jobs[next].input.path).c_str());
      progress_shown = true;
    }
  }
};
}  // namespace

int main(int argc, char **argv) {
  PrepareStandardStreams();
  PackCommandLine c = ParsePackCommandLine(ProgramArguments(argc, argv));
  if (!c.error.empty()) return UsageError(c.error);
  if (c.help) {
    const std::string help = PackHelpText();
    return WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t *>(help.data()), help.size()) ? kExitOk : kExitFailed;
  }
  if (c.version) {
    const uint32_t v = UNKWZ_GetVersion();
    std::printf("kwzpack %u.%u.%u.%u\n", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return kExitOk;
  }
  if (c.inputs.empty()) {
    if (IsTerminal(STDIN_FILENO)) return UsageError("no input files (give a module file, or - to read standard input)");
    c.inputs.push_back("-");
  }
  std::vector<PackInput> inputs = ExpandPackInputs(c.inputs, c.recursive);
  if (!c.output_path.empty() && inputs.size() != 1)
    return UsageError("-o names one output, but there are " + std::to_string(inputs.size()) + " inputs; use -d DIR");
  std::vector<Job> jobs(inputs.size());
  size_t to_stdout = 0;
  for (size_t k = 0; k < inputs.size(); ++k) {
    jobs[k].input = inputs[k];
    if (c.to_stdout || c.output_path == "-" || (inputs[k].path == "-" && c.output_path.empty() && c.output_dir.empty()))
      jobs[k].output = "-";
    else if (!c.output_path.empty()) jobs[k].output = c.output_path;
    else if (inputs[k].path == "-") jobs[k].output = KwzName("stdin", c.output_dir);
    else jobs[k].output = KwzName(inputs[k].path, c.output_dir);
    to_stdout += jobs[k].output == "-";
  }
  if (to_stdout > 1) return UsageError("only one KWZ file can go to standard output");
  if (to_stdout != 0 && !c.force && IsTerminal(STDOUT_FILENO))
    return UsageError("standard output is a terminal; redirect it, or use -f to write there anyway");

  if (!c.output_dir.empty()) {
    std::string error;
    if (!MakeFolders(c.output_dir, &error)) {
      std::fprintf(stderr, "kwzpack: cannot make the output folder %s\n", error.c_str());
      return kExitFailed;
    }
  }
  const FileIdentities identities = IdentitiesOf(inputs);
  StartInterruptCleanup("kwzpack", nullptr);
  Reporter reporter;
  reporter.progress = jobs.size() > 1 && !c.quiet && IsTerminal(STDERR_FILENO);
  const unsigned threads = WorkerCount(c.jobs, jobs.size());
  std::atomic<size_t> next_job{0}, finished{0};
  auto worker = [&] {
    for (size_t k; (k = next_job++) < jobs.size();) {
      PackOne(jobs[k], c, identities);
      {
        std::lock_guard<std::mutex> guard(reporter.lock);
        jobs[k].done = true;
      }
      reporter.Flush(jobs, ++finished);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread &t : pool) t.join();
  reporter.Flush(jobs, finished);

  size_t packed = 0;
  uint64_t in_total = 0, out_total = 0;
  for (const Job &job : jobs) {
    if (!job.ok) continue;
    ++packed;
    in_total += job.in_bytes;
    out_total += job.out_bytes;
  }
  if (jobs.size() > 1 && !c.quiet)
    std::fprintf(stderr, "kwzpack: packed %zu of %zu files: %llu bytes of modules into %llu bytes (%.1f%%)\n", packed,
                 jobs.size(), static_cast<unsigned long long>(in_total), static_cast<unsigned long long>(out_total),
                 in_total ? 100.0 * static_cast<double>(out_total) / static_cast<double>(in_total) : 0.0);
  return FinishInterruptCleanup(packed == jobs.size() ? kExitOk : kExitFailed);
}
