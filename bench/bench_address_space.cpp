// Script allocator against glibc malloc on the same workloads: alloc/free pairs per size, and
// a mixed workload replacing random members of a live set of blocks of 16 B–4 KiB. Ends with
// one line per workload giving our time over glibc's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "vm/vm.h"

namespace {

using vorane::vm::ptr;

struct Ours {
  static std::uint32_t alloc(std::uint32_t size) { return vorane::vm::alloc(size, false); }
  static void free(std::uint32_t block) { vorane::vm::free(block); }
  static void touch(std::uint32_t block) { *ptr<volatile char>(block) = 1; }
};

struct Glibc {
  static void* alloc(std::uint32_t size) { return std::malloc(size); }
  static void free(void* block) { std::free(block); }
  static void touch(void* block) { *static_cast<volatile char*>(block) = 1; }
};

template <class Allocator>
void alloc_free(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto block = Allocator::alloc(size);
    benchmark::DoNotOptimize(block);
    Allocator::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr std::size_t kLiveBlocks = 4096;
constexpr std::size_t kSteps = 1 << 16;  // precomputed (slot, size) pairs, cycled

template <class Allocator>
void mixed(benchmark::State& state) {
  std::mt19937 rng(42);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> steps(kSteps);
  for (auto& [slot, size] : steps) {
    slot = rng() % kLiveBlocks;
    size = 16 + rng() % (4096 - 16 + 1);
  }
  using Block = decltype(Allocator::alloc(0));
  std::vector<Block> live(kLiveBlocks);
  for (std::size_t i = 0; i < kLiveBlocks; ++i) live[i] = Allocator::alloc(steps[i].second);
  std::size_t step = 0;
  for (auto _ : state) {
    const auto [slot, size] = steps[step++ % kSteps];
    Allocator::free(live[slot]);
    live[slot] = Allocator::alloc(size);
    Allocator::touch(live[slot]);
  }
  for (Block block : live) Allocator::free(block);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(alloc_free, Ours)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(alloc_free, Glibc)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(mixed, Ours);
BENCHMARK_TEMPLATE(mixed, Glibc);

}  // namespace

int main(int argc, char** argv) {
  vorane::vm::init_address_space();
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "<Ours>", {"<Glibc>"});
}
