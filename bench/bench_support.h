// Shared by the benchmarks: a console reporter that keeps each benchmark's time so that ours
// can be printed against a peer's measured in the same run. With --benchmark_repetitions it
// keeps the fastest repetition of each, the one least disturbed by the rest of the machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

#include "platform/platform.h"

namespace vorane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto [at, first] = times_.try_emplace(run.benchmark_name(), run.GetAdjustedRealTime());
      if (!first && run.GetAdjustedRealTime() < at->second) at->second = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // For every benchmark whose name contains `ours`, the peer is the same name with `ours`
  // replaced by `peer`; prints time(ours) / time(peer), below 1 meaning ours is faster.
  void print_ratios(const std::string& ours, const std::string& peer) const {
    std::printf("\n%s / %s (time per iteration; below 1 means ours is faster)\n", ours.c_str(), peer.c_str());
    for (const auto& [name, time] : times_) {
      const std::size_t at = name.find(ours);
      if (at == std::string::npos) continue;
      std::string peer_name = name;
      peer_name.replace(at, ours.size(), peer);
      const auto found = times_.find(peer_name);
      if (found == times_.end() || found->second <= 0) continue;
      std::printf("  %-40s %6.3f\n", name.c_str(), time / found->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

// Benchmarks that run on one worker and on the pool take the worker count (1, or 0 for one per
// processor) as argument `index` and say which in their label.
inline void set_workers(benchmark::State& state, int index = 0) {
  platform::configure_row_workers(static_cast<int>(state.range(index)));
  state.SetLabel(state.range(index) == 1 ? "1 worker" : "pool");
}

// Runs the registered benchmarks and prints the ratios of `ours` against each peer in turn.
inline int run_benchmarks_with_ratios(int argc, char** argv, const std::string& ours,
                                      std::initializer_list<std::string> peers) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const std::string& peer : peers) reporter.print_ratios(ours, peer);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vorane::bench
