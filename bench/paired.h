// SPDX-License-Identifier: Zlib
// Paired timing: a subject and the floor or peer it is judged against run
// alternately within every benchmark iteration, on the same bytes, and the
// best time of each is kept. A busy machine slows both alike, and the best
// of many runs is the figure least disturbed by other work, so the ratio
// holds where absolute times would not.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>

namespace unkwz {
class PairedTimer {
 public:
  // One iteration: the peer and the subject once each, in alternating order.
  template <typename Subject, typename Peer>
  void Round(benchmark::State &state, Subject &&subject, Peer &&peer) {
    double subject_seconds;
    if (round_++ % 2 == 0) {
      peer_best_ = Min(peer_best_, Time(peer));
      subject_seconds = Time(subject);
    } else {
      subject_seconds = Time(subject);
      peer_best_ = Min(peer_best_, Time(peer));
    }
    subject_best_ = Min(subject_best_, subject_seconds);
    state.SetIterationTime(subject_seconds);
  }

  // Counters: the best times, the subject's rate in `units` per second
  // (units done by one run), the peer's rate, and the ratio of the subject's
  // time to the peer's (above 1: the subject is slower).
  void Report(benchmark::State &state, double units) const {
    state.counters["subject_s"] = subject_best_;
    state.counters["peer_s"] = peer_best_;
    state.counters["subject_rate"] = units / subject_best_;
    state.counters["peer_rate"] = units / peer_best_;
    state.counters["ratio"] = subject_best_ / peer_best_;
  }

 private:
  template <typename F>
  static double Time(F &&f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
  }
  static double Min(double a, double b) { return a < b ? a : b; }

  double subject_best_ = std::numeric_limits<double>::infinity();
  double peer_best_ = std::numeric_limits<double>::infinity();
  unsigned round_ = 0;
};

// The whole paired loop of a benchmark whose two sides write memory: every
// iteration one Round, each side followed by a clobber so that its stores
// fall inside its own time, then the counters in `units`.
template <typename Subject, typename Peer>
void RunPaired(benchmark::State &state, double units, Subject &&subject, Peer &&peer) {
  PairedTimer timer;
  for (auto _ : state) {
    timer.Round(
        state,
        [&] {
          subject();
          benchmark::ClobberMemory();
        },
        [&] {
          peer();
          benchmark::ClobberMemory();
        });
  }
  timer.Report(state, units);
}

// A single subject whose best time is kept (the scaling figures, where the
// comparison is between sizes rather than with a peer).
class BestTimer {
 public:
  template <typename Subject>
  void Round(benchmark::State &state, Subject &&subject) {
    const auto start = std::chrono::steady_clock::now();
    subject();
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    if (seconds < best_) best_ = seconds;
    state.SetIterationTime(seconds);
  }
  double best() const { return best_; }

 private:
  double best_ = std::numeric_limits<double>::infinity();
};

}  // namespace unkwz
