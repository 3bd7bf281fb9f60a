// gclear and gfill on a 1280 × 720 plane of each depth, on one worker and on the pool, beside
// the bandwidth of the same bytes: memset for gclear (writes only) and memcpy for gfill (reads
// and writes). Peers walk the rows in memory order over the same row split. Every case is
// repeated and its median kept; the summary gives Mpixels/s, gfill's time over gclear's, and
// the pool's speed-up over one worker. The pool's fixed cost is measured on an empty loop,
// back to back (workers still spinning) and after the workers have gone to sleep.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "graphics/graphics.h"
#include "platform/platform.h"

namespace {

using namespace vorane;

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kPixels = double{kWidth} * kHeight;

std::unique_ptr<graphics::Plane> make_plane(int bpp) {
  vm::init_address_space();
  auto p = graphics::create_plane(kWidth, kHeight, bpp);
  // Opaque 32-bit pixels, the usual destination of a fill.
  graphics::solid_fill(*p, {0, 0, kWidth, kHeight}, 0xFF204060);
  return p;
}

// Workers: 1, or 0 for the pool (one per processor).
void set_workers(benchmark::State& state) {
  platform::configure_row_workers(static_cast<int>(state.range(1)));
  state.SetLabel(state.range(1) == 1 ? "1 worker" : "pool");
}

void count_pixels(benchmark::State& state) {
  state.counters["Mpixel/s"] = benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Image rows lie bottom-up: the last row first walks memory forward.
template <class F>
void rows_in_memory_order(F&& row_body) {
  platform::run_rows(kHeight, 1, [&](int first, int end) {
    for (int y = end - 1; y >= first; --y) row_body(y);
  });
}

void BM_gclear(benchmark::State& state) {
  auto p = make_plane(static_cast<int>(state.range(0)));
  set_workers(state);
  std::uint32_t value = 0;
  for (auto _ : state) {
    graphics::solid_fill(*p, {0, 0, kWidth, kHeight}, ++value);
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

void BM_memset(benchmark::State& state) {
  auto p = make_plane(static_cast<int>(state.range(0)));
  set_workers(state);
  const std::size_t row_bytes = std::size_t{kWidth} * static_cast<std::size_t>(p->bpp) / 8;
  int value = 0;
  for (auto _ : state) {
    ++value;
    rows_in_memory_order([&](int y) { std::memset(p->row(y), value, row_bytes); });
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

void BM_gfill(benchmark::State& state) {
  auto p = make_plane(static_cast<int>(state.range(0)));
  set_workers(state);
  for (auto _ : state) {
    graphics::paint_fill(*p, {0, 0, kWidth, kHeight}, 0x80C08040);
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

void BM_memcpy(benchmark::State& state) {
  auto p = make_plane(static_cast<int>(state.range(0)));
  auto source = make_plane(p->bpp);
  set_workers(state);
  const std::size_t row_bytes = std::size_t{kWidth} * static_cast<std::size_t>(p->bpp) / 8;
  for (auto _ : state) {
    rows_in_memory_order([&](int y) { std::memcpy(p->row(y), source->row(y), row_bytes); });
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

// An empty loop of 720 rows on the pool: the hand-off alone. Argument: microseconds of idle
// time before each loop (0: back to back).
void BM_pool_handoff(benchmark::State& state) {
  platform::configure_row_workers(0);
  const auto idle = std::chrono::microseconds(state.range(0));
  for (auto _ : state) {
    if (idle.count() > 0) std::this_thread::sleep_for(idle);
    const auto start = std::chrono::steady_clock::now();
    platform::run_rows(kHeight, 1, [](int, int) { benchmark::ClobberMemory(); });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(idle.count() > 0 ? "after idle" : "back to back");
}

void depths_and_workers(benchmark::internal::Benchmark* b) {
  for (int bpp : {8, 16, 24, 32})
    for (int workers : {1, 0}) b->Args({bpp, workers});
  b->ArgNames({"bpp", "workers"})->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_gclear)->Apply(depths_and_workers);
BENCHMARK(BM_memset)->Apply(depths_and_workers);
BENCHMARK(BM_gfill)->Apply(depths_and_workers);
BENCHMARK(BM_memcpy)->Apply(depths_and_workers);
// A fixed count: the idle sleeps are not timed, so a time target would run for minutes.
BENCHMARK(BM_pool_handoff)->Arg(0)->Arg(2000)->ArgName("idle_us")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each case's median time (seconds per iteration) by name and arguments, then prints the
// summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
        seconds_[run.run_name.function_name + "/" + run.run_name.args] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_summary() const {
    std::printf("\n%d x %d, Mpixels/s (medians); ratios are times, below 1 means the first is faster\n", kWidth, kHeight);
    std::printf("%-5s %-8s %8s %8s %8s %8s   %-12s %-12s %-12s\n", "depth", "workers", "gclear", "memset", "gfill", "memcpy",
                "gclear/memset", "gfill/memcpy", "gfill/gclear");
    for (int bpp : {8, 16, 24, 32})
      for (int workers : {1, 0}) {
        const std::string args = "bpp:" + std::to_string(bpp) + "/workers:" + std::to_string(workers);
        const double clear = time("BM_gclear/" + args), set = time("BM_memset/" + args);
        const double fill = time("BM_gfill/" + args), copy = time("BM_memcpy/" + args);
        std::printf("%-5d %-8s %8.0f %8.0f %8.0f %8.0f   %-13.2f %-12.2f %-12.2f\n", bpp, workers == 1 ? "1" : "pool", rate(clear),
                    rate(set), rate(fill), rate(copy), ratio(clear, set), ratio(fill, copy), ratio(fill, clear));
      }
    std::printf("\npool speed-up over 1 worker (time of 1 worker / time of the pool)\n");
    std::printf("%-5s %8s %8s %8s %8s\n", "depth", "gclear", "memset", "gfill", "memcpy");
    for (int bpp : {8, 16, 24, 32}) {
      const std::string d = "/bpp:" + std::to_string(bpp);
      auto speed_up = [&](const char* name) {
        return ratio(time(std::string(name) + d + "/workers:1"), time(std::string(name) + d + "/workers:0"));
      };
      std::printf("%-5d %8.2f %8.2f %8.2f %8.2f\n", bpp, speed_up("BM_gclear"), speed_up("BM_memset"), speed_up("BM_gfill"),
                  speed_up("BM_memcpy"));
    }
    std::printf("\npool hand-off (an empty 720-row loop): back to back %.1f us, after 2 ms idle %.1f us\n",
                time("BM_pool_handoff/idle_us:0") * 1e6, time("BM_pool_handoff/idle_us:2000") * 1e6);
  }

 private:
  double time(const std::string& key) const {
    const auto found = seconds_.find(key);
    return found == seconds_.end() ? 0 : found->second;
  }
  static double rate(double seconds) { return seconds > 0 ? kPixels / seconds / 1e6 : 0; }
  static double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0; }

  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
