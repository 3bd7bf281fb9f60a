// Compiled scripts against Lua 5.4 and native code. Each program of bench/scripts is
// compiled by our compiler and run by our VM in this process, slice by slice as a VM thread
// runs it, by the translator ("ours") and by the interpreter; its Lua twin runs through liblua and its C twin, compiled in memory by libtcc
// (no optimisation), is the floor. Compile times are measured apart, beside tcc's.
// Every program returns a checksum; the three must agree before anything is timed (the
// float program's Lua twin computes in double precision, so only ours and C's must agree).
#include <libtcc.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compiler/compiler.h"
#include "runtime/runtime.h"
#include "shell/shell.h"
#include "vm/vm.h"

namespace {

using namespace vorane;

struct ProgramInfo {
  const char* name;
  bool lua_exact;  // the Lua twin gives the same checksum
};
constexpr ProgramInfo kPrograms[] = {
    {"fib", true},    {"sieve", true},  {"insertion_sort", true}, {"quicksort", true},
    {"strings", true}, {"linked", true}, {"mandelbrot", false},     {"tokenizer", true},
};

constexpr std::int32_t kStackBytes = 1 << 20;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
std::string source_path(const std::string& name) { return std::string(VORANE_BENCH_SCRIPTS) + "/" + name; }

void start_engine() {
  vm::init_address_space();
  vm::install_fault_handler();
  vm::init_extern_area(4096);
  runtime::start();
  shell::install_builtin_handlers();
  vm::start_vm();
}

compiler::Options compile_options() {
  compiler::Options options;
  options.reader = [](std::string_view path) -> std::optional<std::string> {
    if (path == "vorane.h") return compiler::script_header();
    return read_file(source_path(std::string(path)));
  };
  return options;
}

// A compiled program with its first state kept, so that every run starts as the first
// (its globals restored from the image as compiled).
class CompiledScript {
 public:
  explicit CompiledScript(const std::string& name) {
    compiler::Result result;
    context_ = compiler::compile_module(name + ".c", compile_options(), 0, kStackBytes, &result);
    if (!context_) {
      std::fprintf(stderr, "bench_scripts: %s.c does not compile:\n%s\n", name.c_str(), result.messages.c_str());
      return;
    }
    start_ = *context_;
    image_.resize(static_cast<std::size_t>(context_->image_size));
    vm::read_bytes(context_->image_base, image_.data(), static_cast<std::uint32_t>(image_.size()));
  }
  ~CompiledScript() { vm::free_context(context_); }
  bool ok() const { return context_ != nullptr; }

  // Runs main to its end by the given engine; its result, or nullopt when the context stopped.
  std::optional<std::int32_t> run(vm::ContextStatus (*slice)(vm::Context*) = vm::run_slice_translated) {
    vm::write_bytes(start_.image_base, image_.data(), static_cast<std::uint32_t>(image_.size()));
    *context_ = start_;
    vm::ContextStatus status;
    do status = slice(context_);
    while (status == vm::kRunning);
    if (status != vm::kFinished) return std::nullopt;
    return static_cast<std::int32_t>(context_->r[0]);
  }

 private:
  vm::Context* context_ = nullptr;
  vm::Context start_{};
  std::vector<char> image_;
};

// The Lua twin: a chunk that returns the function to time.
class LuaScript {
 public:
  explicit LuaScript(const std::string& name) : lua_(luaL_newstate()) {
    luaL_openlibs(lua_);
    const std::optional<std::string> source = read_file(source_path(name + ".lua"));
    if (!source || luaL_loadbuffer(lua_, source->data(), source->size(), name.c_str()) != LUA_OK ||
        lua_pcall(lua_, 0, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "bench_scripts: %s.lua does not load: %s\n", name.c_str(), lua_tostring(lua_, -1));
      return;
    }
    ok_ = lua_isfunction(lua_, -1);
  }
  ~LuaScript() { lua_close(lua_); }
  bool ok() const { return ok_; }
  std::int64_t run() {
    lua_pushvalue(lua_, -1);
    lua_call(lua_, 0, 1);
    const std::int64_t result = lua_tointeger(lua_, -1);
    lua_pop(lua_, 1);
    return result;
  }

 private:
  lua_State* lua_;
  bool ok_ = false;
};

// The C twin compiled in memory by tcc: `int run(void)`.
class NativeProgram {
 public:
  explicit NativeProgram(const std::string& name) : tcc_(tcc_new()) {
    const std::optional<std::string> source = read_file(source_path("native/" + name + ".c"));
    tcc_set_output_type(tcc_, TCC_OUTPUT_MEMORY);
    if (!source || tcc_compile_string(tcc_, source->c_str()) != 0 || tcc_relocate(tcc_, TCC_RELOCATE_AUTO) < 0) {
      std::fprintf(stderr, "bench_scripts: native/%s.c does not build with tcc\n", name.c_str());
      return;
    }
    run_ = reinterpret_cast<int (*)()>(tcc_get_symbol(tcc_, "run"));
  }
  ~NativeProgram() { tcc_delete(tcc_); }
  bool ok() const { return run_ != nullptr; }
  int run() const { return run_(); }

 private:
  TCCState* tcc_;
  int (*run_)() = nullptr;
};

struct Program {
  ProgramInfo info;
  std::unique_ptr<CompiledScript> ours;
  std::unique_ptr<LuaScript> lua;
  std::unique_ptr<NativeProgram> native;
};

// Loads every program and checks that the twins agree; false when any fails.
bool load_programs(std::vector<Program>& programs) {
  bool all_ok = true;
  for (const ProgramInfo& info : kPrograms) {
    Program p{info, std::make_unique<CompiledScript>(info.name), std::make_unique<LuaScript>(info.name),
              std::make_unique<NativeProgram>(info.name)};
    if (!p.ours->ok() || !p.lua->ok() || !p.native->ok()) return false;
    const std::optional<std::int32_t> ours = p.ours->run();
    const std::optional<std::int32_t> interpreted = p.ours->run(vm::run_slice_interpreted);
    const std::int64_t lua = p.lua->run();
    const int native = p.native->run();
    const bool agree = ours && *ours == native && ours == interpreted && (!info.lua_exact || *ours == lua);
    std::printf("%-16s ours %d  lua %lld  tcc %d%s\n", info.name, ours.value_or(-1), static_cast<long long>(lua),
                native, agree ? "" : "  DISAGREE");
    all_ok = all_ok && agree;
    programs.push_back(std::move(p));
  }
  return all_ok;
}

void register_benchmarks(std::vector<Program>& programs) {
  for (Program& p : programs) {
    const std::string name = p.info.name;
    benchmark::RegisterBenchmark(("run/" + name + "/ours").c_str(), [&p](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(p.ours->run());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("run/" + name + "/interpreter").c_str(), [&p](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(p.ours->run(vm::run_slice_interpreted));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("run/" + name + "/lua").c_str(), [&p](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(p.lua->run());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("run/" + name + "/tcc").c_str(), [&p](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(p.native->run());
    })->Unit(benchmark::kMillisecond);
    // Compiling: our two passes into a new module context, against tcc into memory.
    benchmark::RegisterBenchmark(("compile/" + name + "/ours").c_str(), [name](benchmark::State& state) {
      for (auto _ : state) CompiledScript script(name);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("compile/" + name + "/tcc").c_str(), [name](benchmark::State& state) {
      for (auto _ : state) NativeProgram program(name);
    })->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  start_engine();
  std::vector<Program> programs;
  if (!load_programs(programs)) {
    std::fprintf(stderr, "bench_scripts: the programs and their twins disagree\n");
    return 1;
  }
  register_benchmarks(programs);
  // "ours" is the translator; the interpreter's own row shows what it gained.
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "ours", {"lua", "tcc", "interpreter"});
}
