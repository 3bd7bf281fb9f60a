// gclear and gfill on a 1280 × 720 plane of each depth, on one worker and on the pool, in
// pixels per second. Peers measured in the same run over the same bytes and the same row
// split: memset for gclear (write bandwidth), memcpy for gfill (read and write bandwidth).
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "graphics/graphics.h"
#include "platform/platform.h"

namespace {

using namespace vorane;

constexpr int kWidth = 1280, kHeight = 720;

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

void report(benchmark::State& state, int bpp) {
  const double pixels = double{kWidth} * kHeight;
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHeight * kWidth * bpp / 8);
}

void BM_gclear_vorane(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  auto p = make_plane(bpp);
  set_workers(state);
  std::uint32_t value = 0;
  for (auto _ : state) {
    graphics::solid_fill(*p, {0, 0, kWidth, kHeight}, ++value);
    benchmark::ClobberMemory();
  }
  report(state, bpp);
}

void BM_gclear_peer(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  auto p = make_plane(bpp);
  set_workers(state);
  const std::size_t row_bytes = std::size_t{kWidth} * static_cast<std::size_t>(bpp) / 8;
  int value = 0;
  for (auto _ : state) {
    ++value;
    platform::run_rows(kHeight, 1, [&](int first, int end) {
      for (int y = first; y < end; ++y) std::memset(p->row(y), value, row_bytes);
    });
    benchmark::ClobberMemory();
  }
  report(state, bpp);
}

void BM_gfill_vorane(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  auto p = make_plane(bpp);
  set_workers(state);
  for (auto _ : state) {
    graphics::paint_fill(*p, {0, 0, kWidth, kHeight}, 0x80C08040);
    benchmark::ClobberMemory();
  }
  report(state, bpp);
}

void BM_gfill_peer(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  auto p = make_plane(bpp);
  auto source = make_plane(bpp);
  set_workers(state);
  const std::size_t row_bytes = std::size_t{kWidth} * static_cast<std::size_t>(bpp) / 8;
  for (auto _ : state) {
    platform::run_rows(kHeight, 1, [&](int first, int end) {
      for (int y = first; y < end; ++y) std::memcpy(p->row(y), source->row(y), row_bytes);
    });
    benchmark::ClobberMemory();
  }
  report(state, bpp);
}

void depths_and_workers(benchmark::internal::Benchmark* b) {
  for (int bpp : {8, 16, 24, 32})
    for (int workers : {1, 0}) b->Args({bpp, workers});
  b->ArgNames({"bpp", "workers"})->UseRealTime();
}

BENCHMARK(BM_gclear_vorane)->Apply(depths_and_workers);
BENCHMARK(BM_gclear_peer)->Apply(depths_and_workers);
BENCHMARK(BM_gfill_vorane)->Apply(depths_and_workers);
BENCHMARK(BM_gfill_peer)->Apply(depths_and_workers);

}  // namespace

int main(int argc, char** argv) { return vorane::bench::run_benchmarks_with_ratios(argc, argv, "_vorane", "_peer"); }
