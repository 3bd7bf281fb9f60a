// Any bytes as a program image: the run must end in a runtime error, a normal end or the
// slice limit, never in a crash of the host, a sanitizer report or a write outside the script
// space. Each input runs twice, by the interpreter and by the translator, from the same start:
// every slice boundary (outcome, instructions completed, the whole record, the image and the
// stack) must agree, else the target aborts. The built-ins are the engine's own handlers, except those that reach outside the
// process (files written or read by name) or start threads, so a program's traps call them
// with whatever stack and r7 it has made. The input also places r7 and writes bytes into the
// running context record between slices, as a script that found its record could.
//
// Input: byte 0 chooses the argument-count check (bit 0) and where r7 starts (bits 1–2: the
// stack's top, bytes 1–4 as an address, just under the top of accessible memory, 0); the
// whole input is the image.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "shell/shell.h"
#include "vm/vm.h"

namespace {

using namespace vorane;

constexpr std::size_t kMaxImage = 1 << 16;
constexpr int kMaxSlices = 256;

// Built-ins left without a handler here: they write or read files by name, or start threads.
constexpr std::string_view kLeftOut[] = {"gsave", "pack_save", "gload", "dload", "mload", "pal_load",
                                         "pack_open", "thd_begin", "jump", "call"};

// In the engine a run's deadline ends whatever a script asks for; here one input must not
// stall the search. So the space stays small (allocations and planes capped), the built-ins
// whose work grows with a count argument without bound are capped (byte counts; kf_calc,
// quadratic in its keys), and a run stops at its first trap after one second.
template <std::uint32_t (*Handler)(vm::Args), int kCountArgument, std::uint32_t kCap>
std::uint32_t capped(vm::Args args) {
  return args.u(kCountArgument) > kCap ? 0 : Handler(args);
}
std::uint32_t capped_galloc(vm::Args args) {
  return std::uint64_t{args.u(1)} * args.u(2) > (1u << 22) ? 0 : graphics::bi_galloc(args);
}
constexpr std::uint32_t kByteCap = 1 << 20;
struct Capped {
  std::string_view name;
  vm::BuiltinHandler handler;
};
constexpr Capped kCapped[] = {
    {"kf_calc", capped<runtime::bi_kf_calc, 1, 4096>},      {"memcpy", capped<runtime::bi_memcpy, 2, kByteCap>},
    {"memmove", capped<runtime::bi_memmove, 2, kByteCap>}, {"memset", capped<runtime::bi_memset, 2, kByteCap>},
    {"memcmp", capped<runtime::bi_memcmp, 2, kByteCap>},   {"memswap", capped<runtime::bi_memswap, 2, kByteCap>},
    {"malloc", capped<runtime::bi_malloc, 0, kByteCap>},   {"realloc", capped<runtime::bi_realloc, 1, kByteCap>},
    {"galloc", capped_galloc},
};

std::chrono::steady_clock::time_point g_run_deadline;
int timed_trap(std::uint16_t number, vm::Context* ctx) {
  if (std::chrono::steady_clock::now() > g_run_deadline) {
    vm::g_halt_all = 1;
    return 1;
  }
  return vm::dispatch_trap(number, ctx);
}

std::uint32_t word_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v |= std::uint32_t{at + k < size ? data[at + k] : 0u} << (8 * k);
  return v;
}

struct Slice {
  int outcome;
  int instructions;
  std::uint8_t record[sizeof(vm::Context)];
  std::uint64_t memory;  // hash of the image and the stack
  bool operator==(const Slice& o) const {
    return outcome == o.outcome && instructions == o.instructions && memory == o.memory &&
           std::memcmp(record, o.record, sizeof record) == 0;
  }
};

VORANE_SCRIPT_ACCESS std::uint64_t hash_block(std::uint32_t address, std::uint32_t size) {
  std::uint64_t h = 1469598103934665603ull;
  const std::uint8_t* bytes = vm::ptr<std::uint8_t>(address);
  for (std::uint32_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// One run of the input by one engine; empty when no context could be made. `where` gets the
// image and stack addresses, so that the two runs are known to have the same layout.
// The interpreter's run alternates its two dispatchers slice by slice.
std::vector<Slice> run(const std::uint8_t* data, std::size_t size, bool translated, std::uint64_t& where) {
  std::vector<Slice> slices;
  vm::Context* ctx = vm::create_module_context(static_cast<std::int32_t>(size), 4096);
  if (!ctx) return slices;
  where = (std::uint64_t{ctx->image_base} << 32) | ctx->stack_base;
  std::memcpy(vm::ptr(ctx->image_base), data, size);
  switch ((data[0] >> 1) & 3) {
    case 1: ctx->r[7] = word_at(data, size, 1); break;
    case 2: ctx->r[7] = static_cast<std::uint32_t>(vm::g_accessible_top.load()) - 4; break;
    case 3: ctx->r[7] = 0; break;
    default: break;
  }
  std::uint8_t* record = reinterpret_cast<std::uint8_t*>(ctx);
  vm::g_halt_all = 0;
  g_run_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  vm::ContextStatus outcome = vm::kRunning;
  for (int i = 0; i < kMaxSlices && outcome == vm::kRunning && vm::g_halt_all == 0; ++i) {
    outcome = translated ? vm::run_slice_translated(ctx) : (i & 1) ? vm::run_slice_switch(ctx) : vm::run_slice_interpreted(ctx);
    Slice& s = slices.emplace_back();
    s.outcome = outcome;
    s.instructions = vm::last_slice_instructions();
    std::memcpy(s.record, ctx, sizeof s.record);
    s.memory = hash_block(ctx->image_base, static_cast<std::uint32_t>(size)) ^
               hash_block(ctx->stack_base, 4096) * 31;
    // One byte of the record changed now and then, chosen by the input.
    const std::size_t pick = static_cast<std::size_t>(i) * 131 % size;
    if (data[pick] & 0x80) record[data[(pick + 1) % size] % sizeof(vm::Context)] = data[(pick + 2) % size];
  }
  // A run cut short by the deadline cannot be compared slice for slice.
  if (std::chrono::steady_clock::now() > g_run_deadline) slices.clear();
  vm::free_context(ctx);
  graphics::clear_plane_table();
  vm::free_script_blocks();  // what the program allocated and kept, so runs do not pile up
  vm::g_halt_all = 0;
  return slices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vm::init_address_space();
    vm::install_fault_handler();
    vm::install_trap_handler(timed_trap);
    platform::configure_reporter({.error_level = 0});
    graphics::build_blend_tables();
    shell::install_builtin_handlers();
    for (std::string_view name : kLeftOut) vm::set_builtin_handler(vm::find_builtin(name), nullptr);
    for (const Capped& c : kCapped) vm::set_builtin_handler(vm::find_builtin(c.name), c.handler);
    return true;
  }();
  (void)ready;
  if (size == 0 || size > kMaxImage) return 0;
  vm::set_debug_mode((data[0] & 1) != 0);
  std::uint64_t interpreted_at = 0, translated_at = 1;
  const std::vector<Slice> interpreted = run(data, size, false, interpreted_at);
  const std::vector<Slice> translated = run(data, size, true, translated_at);
  // Built-ins see the same program in the same place; what they allocate is freed between
  // the runs. Only runs laid out alike, both finished in time, are comparable.
  if (interpreted_at != translated_at || interpreted.empty() || translated.empty()) return 0;
  const std::size_t n = std::min(interpreted.size(), translated.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(interpreted[i] == translated[i])) {
      std::fprintf(stderr, "fuzz_interpreter: the engines differ at slice %zu\n", i);
      std::abort();
    }
  if (interpreted.size() != translated.size()) {
    std::fprintf(stderr, "fuzz_interpreter: the engines ran %zu and %zu slices\n", interpreted.size(), translated.size());
    std::abort();
  }
  return 0;
}
