// SPDX-License-Identifier: Zlib
// Allocation failures at every point of a decode (a build with
// UNKWZ_FAULT_INJECTION): for each k up to the number of allocations that a
// decode of the file makes, the k-th allocation and every later one fail.
// The decode must then return 3, leave the caller's variables and bytes as
// they were, and hold no memory afterwards. One more than that decodes as
// if nothing had been injected.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/heap.h"
#include "seed_songs.h"
#include "support/decode_helpers.h"
#include "tiny_songs.h"
#include "unkwz.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNKWZ_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UNKWZ_LEAK_CHECKS 1
#endif
#ifdef UNKWZ_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace unkwz {
namespace {
// Every format (the tiny files) and every codec, shared data and shared
// Vorbis headers, plugins and macros (the IT and XM seed files).
const std::vector<SeedFile> &Files() {
  static const std::vector<SeedFile> files = [] {
    std::vector<SeedFile> all = TinyFiles();
    for (SeedFile &f : SmallSeedFiles()) {
      if (f.name.rfind("it-", 0) == 0 || f.name.rfind("xm-small-plugins", 0) == 0 ||
          f.name == "s3m-small-delta" || f.name == "mod-small-predict" || f.name == "mtm-small-vorbis") {
        all.push_back(std::move(f));
      }
    }
    return all;
  }();
  return files;
}

bool NoLeaks() {
#ifdef UNKWZ_LEAK_CHECKS
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

class FaultInjection : public testing::TestWithParam<size_t> {};

TEST_P(FaultInjection, EveryAllocationFailureGivesThree) {
  const SeedFile &file = Files()[GetParam()];
  for (uint32_t flags : {0u, UNKWZ_SKIP_SAMPLES}) {
    HeapFailFrom(0);
    const DecodeOutcome clean = DecodeWithLibrary(file.kwz, flags);
    const unsigned long allocations = HeapFailFrom(0);
    ASSERT_EQ(clean.result, UNKWZ_RESULT_OK) << file.name;
    ASSERT_GT(allocations, 0u);

    for (unsigned long k = 1; k <= allocations; ++k) {
      HeapFailFrom(k);
      // DecodeWithLibrary also checks the caller's bytes and variables.
      const DecodeOutcome failed = DecodeWithLibrary(file.kwz, flags);
      HeapFailFrom(0);
      EXPECT_EQ(failed.result, UNKWZ_RESULT_DECODE_FAILED) << file.name << ": allocation " << k << " of " << allocations;
      ASSERT_TRUE(NoLeaks()) << file.name << ": leak after allocation " << k << " failed";
    }
    HeapFailFrom(allocations + 1);
    const DecodeOutcome after = DecodeWithLibrary(file.kwz, flags);
    HeapFailFrom(0);
    EXPECT_EQ(after.result, UNKWZ_RESULT_OK);
    EXPECT_TRUE(after.module == clean.module) << file.name;
  }
}

std::string FileName(const testing::TestParamInfo<size_t> &info) {
  std::string name = Files()[info.param].name;
  for (char &c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, FaultInjection, testing::Range<size_t>(0, Files().size()), FileName);
}  // namespace

}  // namespace unkwz
