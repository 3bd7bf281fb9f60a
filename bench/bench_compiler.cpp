// Compile speed: a generated source of about 50,000 lines (functions over ints, floats,
// pointers and structures, with loops), our measuring pass and emitting pass timed apart,
// beside `tcc -c` of the same file in the same run. Counters give source lines per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "compiler/compiler.h"
#include "platform/platform.h"
#include "vm/vm.h"

namespace {

// Each function body is 58 lines: the header, two braces, 6 declarations, 5 assignments, a 5-line
// loop, 8 rounds of 4, 5 more statements, the call and the return. The whole source is therefore
// 10 + 1000 × 58 + 4 = 58,014 lines.
constexpr int kFunctions = 1000;

// Every line goes through line(), which appends a newline and counts it, so *lines matches the
// text exactly.
std::string generate_source(int* lines) {
  std::string s;
  int n = 0;
  auto line = [&](const std::string& text) {
    s += text;
    s += '\n';
    ++n;
  };
  for (int k = 0; k < 10; ++k)
    line("struct S" + std::to_string(k) + " { int a; float f; char c; short h; struct S" + std::to_string(k) + " *next; };");
  for (int k = 0; k < kFunctions; ++k) {
    const std::string K = std::to_string(k);
    const std::string S = "struct S" + std::to_string(k % 10);
    line("int f" + K + "(int n, int *p, " + S + " *s)");
    line("{");
    line("\tint i;");
    line("\tint t;");
    line("\tint u;");
    line("\tfloat x;");
    line("\tfloat y;");
    line("\tchar *q;");
    line("\tt = n * 3 + " + K + ";");
    line("\tu = t - 7;");
    line("\tx = t * 0.5f;");
    line("\ty = x + 1.25f;");
    line("\tq = (char *)p;");
    line("\tfor (i = 0; i < n; i++) {");
    line("\t\tt = t + p[i] * (i + 1);");
    line("\t\ts->a = s->a + t;");
    line("\t\tu = u ^ (t << 2);");
    line("\t}");
    for (int r = 0; r < 8; ++r) {
      const std::string R = std::to_string(r + 1);
      line("\tt = t ^ (t >> " + R + ");");
      line("\tu = u + t * " + R + " - (u & 255);");
      line("\tx = x * 1.5f + y / " + R + ".0f;");
      line("\ts->f = s->f + x - y;");
    }
    line("\tif (t > u) t = u - t;");
    line("\ts->c = q[1] + q[2];");
    line("\ts->h = (t & 0xFFFF);");
    line("\tu = u % 1000 + (int)x;");
    line("\ty = y - x;");
    // Each function after f0 calls its predecessor, casting s->next to the predecessor's structure
    // type. The source therefore also exercises calls and pointer casts across the ten types.
    if (k > 0)
      line("\tt = t + f" + std::to_string(k - 1) + "(n - 1, p + 1, (struct S" + std::to_string((k - 1) % 10) + " *)s->next);");
    else line("\tt = t + 1;");
    line("\treturn t + u + (int)y;");
    line("}");
  }
  line("int main()");
  line("{");
  line("\treturn 0;");
  line("}");
  *lines = n;
  return s;
}

struct Fixture {
  // Construction runs the measuring pass once, with no image (address 0, size 0), to learn
  // image_size for the emitting pass. It aborts if the generated source fails, so no benchmark
  // times an error path.
  Fixture() {
    vorane::vm::init_address_space();
    vorane::vm::init_extern_area(1 << 16);
    source = generate_source(&lines);
    options.show_errors = false;
    // The reader hands back the generated text whatever the path, so compile never reads the disk.
    // Capturing this is sound because the fixture is a function-local static.
    options.reader = [this](std::string_view) -> std::optional<std::string> { return source; };
    const vorane::compiler::Result measured = vorane::compiler::compile("bench.c", 0, 0, options);
    if (!measured.ok) {
      std::fprintf(stderr, "generated source does not compile: %s\n", measured.messages.c_str());
      std::abort();
    }
    image_size = measured.image_size();
    // The file exists only for tcc. A zero exit from one trial compile sets have_tcc; otherwise
    // BM_tcc skips.
    path = "/tmp/vorane_bench_compiler.c";
    std::ofstream(path) << source;
    have_tcc = std::system(("tcc -c " + path + " -o /dev/null > /dev/null 2>&1").c_str()) == 0;
  }
  std::string source;
  int lines = 0;
  vorane::compiler::Options options;
  std::uint32_t image_size = 0;
  std::string path;
  bool have_tcc = false;
};

// The fixture is built on first use, inside the first benchmark but before its timed loop.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void set_lines_per_second(benchmark::State& state) {
  // kIsIterationInvariantRate multiplies the value by the iteration count and divides by time, so
  // this reports source lines per second.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(fixture().lines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_measure_vorane(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(vorane::compiler::compile("bench.c", 0, 0, f.options).ok);
  set_lines_per_second(state);
}

void BM_emit_vorane(benchmark::State& state) {
  Fixture& f = fixture();
  // The emitting pass writes into one block of image_size + 4 bytes. The same block is reused for
  // every iteration and freed only after the loop.
  const std::uint32_t image = vorane::vm::alloc(f.image_size + 4, true);
  for (auto _ : state) benchmark::DoNotOptimize(vorane::compiler::compile("bench.c", image, f.image_size, f.options).ok);
  vorane::vm::free(image);
  vorane::compiler::clear_exported_functions();
  set_lines_per_second(state);
}

// tcc's whole compile, process start included, once under each of our pass names so that
// both ratios print.
void BM_tcc(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.have_tcc) {
    state.SkipWithError("tcc not installed or rejects the source");
    return;
  }
  // This is the same command as the trial compile. Process start and the discarded output are
  // timed as a whole.
  const std::string command = "tcc -c " + f.path + " -o /dev/null > /dev/null 2>&1";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  set_lines_per_second(state);
}

BENCHMARK(BM_measure_vorane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_emit_vorane)->Unit(benchmark::kMillisecond)->UseRealTime();
// The tcc benchmark is registered twice, under both pass names, so the measure and emit rows each
// have a tcc peer.
BENCHMARK(BM_tcc)->Name("BM_measure_tcc")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tcc)->Name("BM_emit_tcc")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vorane::platform::configure_reporter({.error_level = 0});
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"tcc"});
}
