// SPDX-License-Identifier: Zlib
// Sixteen threads decoding different files again and again must get exactly
// the bytes that decoding the files one after another gives: through
// UNKWZ_Decode (serialised on its lock), and through DecodeKwz with one
// context per thread (truly at once, so any state shared between decodes
// shows up, under ThreadSanitizer as a race).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "api/decode.h"
#include "seed_songs.h"
#include "tiny_songs.h"
#include "unkwz.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

constexpr int kThreads = 16;
constexpr int kRounds = 40;

struct Job {
  const Bytes *kwz;
  uint32_t flags;
  Bytes expected;
};

// Sixteen different files, spread over every format and codec, every other
// one without its samples.
std::vector<Job> MakeJobs(const std::vector<SeedFile> &files) {
  std::vector<Job> jobs;
  for (int t = 0; t < kThreads; ++t) {
    const SeedFile &file = files[static_cast<size_t>(t) * files.size() / kThreads];
    jobs.push_back(Job{&file.kwz, t % 2 ? UNKWZ_SKIP_SAMPLES : 0u, {}});
  }
  return jobs;
}

bool PublicDecode(const Bytes &kwz, uint32_t flags, Bytes *out) {
  Bytes input = kwz;
  void *data = input.data();
  uint32_t length = static_cast<uint32_t>(input.size());
  if (UNKWZ_Decode(&data, &length, flags) != UNKWZ_RESULT_OK) return false;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  out->assign(bytes, bytes + length);
  UNKWZ_Free(data);
  return input == kwz;
}

bool ContextDecode(const Bytes &kwz, uint32_t flags, Bytes *out) {
  DecodeContext ctx{};
  if (DecodeKwz(ctx, kwz.data(), static_cast<uint32_t>(kwz.size()), flags) != Status::kOk) return false;
  out->assign(ctx.output.data, ctx.output.data + ctx.output.length);
  OutputRelease(ctx.output);
  return true;
}

class ThreadStress : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new std::vector<SeedFile>(SmallSeedFiles());
    for (SeedFile &f : TinyFiles()) files_->push_back(std::move(f));
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }

  // Runs `decode` on every job from kThreads threads at once, kRounds times
  // each, and counts the results that differ from the one-by-one decode.
  template <typename Decode>
  static void Run(Decode decode) {
    std::vector<Job> jobs = MakeJobs(*files_);
    for (Job &job : jobs) ASSERT_TRUE(decode(*job.kwz, job.flags, &job.expected));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const Job &job = jobs[static_cast<size_t>(t)];
        for (int r = 0; r < kRounds; ++r) {
          Bytes out;
          if (!decode(*job.kwz, job.flags, &out) || out != job.expected) ++failures;
        }
      });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
  }

  static std::vector<SeedFile> *files_;
};

std::vector<SeedFile> *ThreadStress::files_ = nullptr;

TEST_F(ThreadStress, PublicDecodesAgreeWithOneByOne) { Run(PublicDecode); }
TEST_F(ThreadStress, ContextDecodesAgreeWithOneByOne) { Run(ContextDecode); }
}  // namespace

}  // namespace unkwz
