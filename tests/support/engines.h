// Runs one context twice from the same start, by the interpreter and by the translator, and
// records every slice boundary: the outcome, the instructions the slice completed, the whole
// context record and a hash of the memory being watched. Everything the script could reach
// (the accessible heap) is put back between the runs and compared at the end.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "vm/vm.h"

namespace vorane::testing_support {

struct SliceRecord {
  int outcome = 0;
  int instructions = 0;
  std::array<std::uint8_t, sizeof(vm::Context)> record{};
  std::uint64_t hash = 0;
  bool operator==(const SliceRecord&) const = default;
};

struct WatchedRange {
  std::uint32_t address;
  std::uint32_t size;
};

inline std::uint64_t hash_script_bytes(const std::vector<WatchedRange>& ranges) {
  std::uint64_t h = 1469598103934665603ull;
  std::vector<std::uint8_t> bytes;
  for (const WatchedRange& r : ranges) {
    bytes.resize(r.size);
    if (!vm::read_bytes(r.address, bytes.data(), r.size)) continue;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  }
  return h;
}

// Slices until the context stops running, halt-all is set or `limit` slices have run.
inline std::vector<SliceRecord> run_recorded(vm::Context* ctx, vm::ContextStatus (*slice)(vm::Context*),
                                             const std::vector<WatchedRange>& watched, int limit) {
  std::vector<SliceRecord> records;
  vm::ContextStatus outcome = vm::kRunning;
  while (outcome == vm::kRunning && vm::g_halt_all.load() == 0 && static_cast<int>(records.size()) < limit) {
    outcome = slice(ctx);
    SliceRecord& r = records.emplace_back();
    r.outcome = outcome;
    r.instructions = vm::last_slice_instructions();
    std::memcpy(r.record.data(), ctx, sizeof(vm::Context));
    r.hash = hash_script_bytes(watched);
  }
  return records;
}

struct EngineComparison {
  std::vector<SliceRecord> interpreted, translated;
  bool memory_equal = false;
  // The first slice where the two differ, -1 when none (a longer trace differs at its extra slice).
  int first_difference() const {
    const std::size_t n = std::min(interpreted.size(), translated.size());
    for (std::size_t i = 0; i < n; ++i)
      if (!(interpreted[i] == translated[i])) return static_cast<int>(i);
    return interpreted.size() == translated.size() ? -1 : static_cast<int>(n);
  }
  std::string describe(int slice) const {
    auto side = [&](const std::vector<SliceRecord>& t) {
      if (slice >= static_cast<int>(t.size())) return std::string("(no slice)");
      const SliceRecord& r = t[slice];
      vm::Context c;
      std::memcpy(&c, r.record.data(), sizeof c);
      std::string s = "outcome " + std::to_string(r.outcome) + " count " + std::to_string(r.instructions) + " pc " +
                      std::to_string(c.pc) + " flags " + std::to_string(c.equal) + std::to_string(c.less) +
                      std::to_string(c.below) + " r";
      for (std::uint32_t v : c.r) s += " " + std::to_string(v);
      return s + " hash " + std::to_string(r.hash);
    };
    return "slice " + std::to_string(slice) + "\n  interpreter: " + side(interpreted) + "\n  translator:  " + side(translated);
  }
};

// Both runs start from the space as it is now; afterwards it holds the translator's result.
// What is put back and compared at the end: the whole heap while it is small (up to 64 MiB),
// else the watched ranges (earlier tests may have grown the heap to gigabytes).
inline EngineComparison compare_engines(vm::Context* ctx, const std::vector<WatchedRange>& watched, int limit = 100000) {
  std::vector<WatchedRange> kept = watched;
  kept.push_back({vm::addr(ctx), static_cast<std::uint32_t>(sizeof(vm::Context))});  // the record too
  const std::uint64_t heap = vm::g_accessible_top.load() - vm::kNullRegionBytes;
  if (heap <= (std::uint64_t{64} << 20)) kept = {{vm::kNullRegionBytes, static_cast<std::uint32_t>(heap)}};
  auto snapshot = [&] {
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const WatchedRange& r : kept) {
      bytes.emplace_back(r.size);
      vm::read_bytes(r.address, bytes.back().data(), r.size);
    }
    return bytes;
  };
  const auto start = snapshot();
  EngineComparison c;
  vm::g_halt_all = 0;
  c.interpreted = run_recorded(ctx, vm::run_slice_interpreted, watched, limit);
  const auto after_interpreter = snapshot();
  for (std::size_t i = 0; i < kept.size(); ++i) vm::write_bytes(kept[i].address, start[i].data(), kept[i].size);
  vm::g_halt_all = 0;
  c.translated = run_recorded(ctx, vm::run_slice_translated, watched, limit);
  c.memory_equal = snapshot() == after_interpreter;
  vm::g_halt_all = 0;
  return c;
}

}  // namespace vorane::testing_support
