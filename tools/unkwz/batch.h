// SPDX-License-Identifier: Zlib
// The batch runner: converts every input on a pool of threads, each decode
// with its own context, and reports as files finish.
#pragma once

#include <vector>

#include "convert.h"
#include "input.h"
#include "options.h"
#include "reporter.h"

namespace unkwz {
// Converts `inputs` with `threads` workers (1: one after another on this
// thread). Results come back in input order. Errors, skips and the -v list
// are reported as files finish; the summary is left to the caller.
std::vector<ConvertResult> RunConversions(const std::vector<WalkedInput> &inputs, const Options &options,
                                          unsigned threads, Reporter &reporter);

// The summary of a batch: counts, totals and time, then one line per failed file.
void ReportSummary(const std::vector<WalkedInput> &inputs, const std::vector<ConvertResult> &results,
                   const Options &options, double seconds, Reporter &reporter);

// Threads to use: -j, or one per core; never more than there are files.
unsigned ThreadCount(const Options &options, size_t files);

}  // namespace unkwz
