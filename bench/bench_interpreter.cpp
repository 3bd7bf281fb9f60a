// The interpreter against Lua 5.4 on the same algorithms: a tight arithmetic loop and a
// call-heavy recursive fib, both hand-encoded as the compiler would emit them. Also the cost
// of what runs between slices: a slice's own entry and exit, sched_yield and a timer sleep.
#include <lua.hpp>
#include <sched.h>
#include <time.h>

#include "bench_support.h"
#include "platform/platform.h"
#include "support/machine.h"

namespace {

using namespace vorane;
using testing_support::Machine;
using vm::Op;

constexpr std::uint32_t kLoopCount = 1'000'000;
constexpr std::uint32_t kFibArgument = 27;

// i = 0; s = 0; while (i < n) { s += i ^ (i >> 3); i++; }  — 7 instructions a round.
void emit_loop(Machine& m) {
  m.emit(Op::movl_ri, 1, 1, 0);
  m.emit(Op::movl_ri, 2, 2, 0);
  m.emit(Op::movl_ri, 3, 3, kLoopCount);
  m.emit(Op::movl_ri, 5, 5, 3);
  const std::uint32_t top = m.here();
  m.emit(Op::movl_rr, 4, 1);
  m.emit(Op::shr, 4, 5);
  m.emit(Op::xor_, 4, 1);
  m.emit(Op::add_rr, 2, 4);
  m.emit(Op::add_ri, 1, 1, 1);
  m.emit(Op::cmp_rr, 1, 3);
  m.emit(Op::jl, 0, 0, top);
  m.emit(Op::movl_rr, 0, 2);
  m.emit(Op::enter, 0, 0, 0);
  m.emit(Op::leave, 0, 0, 0);  // at the stack top: finishes
}

// int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
void emit_fib(Machine& m) {
  const std::uint32_t entry = m.emit(Op::jmp);
  const std::uint32_t fib = m.here();
  m.emit(Op::enter, 0, 0, 0);
  m.emit(Op::movl_rd, 1, 6, 8);
  m.emit(Op::cmp_ri, 1, 1, 2);
  const std::uint32_t to_base = m.emit(Op::jl);
  m.emit(Op::add_ri, 1, 1, static_cast<std::uint32_t>(-1));
  m.emit(Op::push_r, 1, 1);
  m.emit(Op::call_a, 0, 0, fib);
  m.emit(Op::add_ri, 7, 7, 4);
  m.emit(Op::movl_rr, 2, 0);
  m.emit(Op::movl_rd, 1, 6, 8);
  m.emit(Op::add_ri, 1, 1, static_cast<std::uint32_t>(-2));
  m.emit(Op::push_r, 1, 1);
  m.emit(Op::call_a, 0, 0, fib);
  m.emit(Op::add_ri, 7, 7, 4);
  m.emit(Op::add_rr, 0, 2);
  m.emit(Op::leave, 0, 0, 0);
  m.emit(Op::ret);
  m.patch(to_base, m.here());
  m.emit(Op::movl_rr, 0, 1);
  m.emit(Op::leave, 0, 0, 0);
  m.emit(Op::ret);
  m.patch(entry, m.here());
  m.emit(Op::enter, 0, 0, 0);
  m.emit(Op::push_i, 0, 0, kFibArgument);
  m.emit(Op::call_a, 0, 0, fib);
  m.emit(Op::add_ri, 7, 7, 4);
  m.emit(Op::leave, 0, 0, 0);
}

// Runs the program to its end, restarting it for every benchmark iteration; counts the
// instructions by slices (each full slice runs 255).
template <void (*Emit)(Machine&), vm::ContextStatus (*Slice)(vm::Context*)>
void vorane_program(benchmark::State& state) {
  Machine m(1 << 16, 1 << 20);
  Emit(m);
  const vm::Context start = *m.ctx;
  std::uint64_t slices = 0;
  std::uint32_t result = 0;
  for (auto _ : state) {
    *m.ctx = start;
    while (Slice(m.ctx) == vm::kRunning) ++slices;
    ++slices;
    result = m.ctx->r[0];
  }
  benchmark::DoNotOptimize(result);
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(slices) * 255, benchmark::Counter::kIsRate);
}

const char* const kLuaLoop = R"(
local n = ...
local i, s = 0, 0
while i < n do s = s + (i ~ (i >> 3)); i = i + 1 end
return s)";
const char* const kLuaFib = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
return fib(...))";

template <const char* const* Source, std::uint32_t Argument>
void lua_program(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_loadstring(lua, *Source) != LUA_OK) state.SkipWithError("lua source does not load");
  for (auto _ : state) {
    lua_pushvalue(lua, -1);
    lua_pushinteger(lua, Argument);
    lua_call(lua, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(lua, -1));
    lua_pop(lua, 1);
  }
  lua_close(lua);
}

void loop_vorane(benchmark::State& s) { vorane_program<emit_loop, vm::run_slice>(s); }
void loop_vorane_switch(benchmark::State& s) { vorane_program<emit_loop, vm::run_slice_switch>(s); }
void loop_lua(benchmark::State& s) { lua_program<&kLuaLoop, kLoopCount>(s); }
void fib_vorane(benchmark::State& s) { vorane_program<emit_fib, vm::run_slice>(s); }
void fib_vorane_switch(benchmark::State& s) { vorane_program<emit_fib, vm::run_slice_switch>(s); }
void fib_lua(benchmark::State& s) { lua_program<&kLuaFib, kFibArgument>(s); }

BENCHMARK(loop_vorane)->Unit(benchmark::kMillisecond);
BENCHMARK(loop_vorane_switch)->Unit(benchmark::kMillisecond);
BENCHMARK(loop_lua)->Unit(benchmark::kMillisecond);
BENCHMARK(fib_vorane)->Unit(benchmark::kMillisecond);
BENCHMARK(fib_vorane_switch)->Unit(benchmark::kMillisecond);
BENCHMARK(fib_lua)->Unit(benchmark::kMillisecond);

// Between slices: a slice's own entry and exit (one trap that ends it at once), a full slice
// of 255 jumps, and the two ways a thread could hand over the processor.
void slice_entry_exit(benchmark::State& state) {
  vm::install_trap_handler(nullptr);  // the start-up stub: ends the slice
  Machine m;
  m.emit(Op::trap, 0, 0, 0);
  for (auto _ : state) {
    m.ctx->pc = m.ctx->image_base;
    vm::run_slice(m.ctx);
  }
}
void slice_full(benchmark::State& state) {
  Machine m;
  m.emit(Op::jmp, 0, 0, m.here());
  for (auto _ : state) vm::run_slice(m.ctx);
  state.counters["instructions/s"] =
      benchmark::Counter(255.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void yield_sched_yield(benchmark::State& state) {
  for (auto _ : state) sched_yield();
}
void yield_nanosleep_0(benchmark::State& state) {
  const timespec zero{0, 0};
  for (auto _ : state) nanosleep(&zero, nullptr);
}
void yield_nanosleep_1ms(benchmark::State& state) {
  const timespec one_ms{0, 1'000'000};
  for (auto _ : state) nanosleep(&one_ms, nullptr);
}
BENCHMARK(slice_entry_exit);
BENCHMARK(slice_full);
BENCHMARK(yield_sched_yield);
BENCHMARK(yield_nanosleep_0);
BENCHMARK(yield_nanosleep_1ms)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vorane::platform::configure_reporter({.error_level = 0});
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"lua"});
}
