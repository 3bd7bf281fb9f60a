// What the text stream and speech cost the game's thread per drawn line. Each iteration draws
// a 40-character Japanese line with gtext (plain path, height 24) that replaces the one before,
// so every draw finishes a line: tracked, made a JSON line and queued (the writer thread writes
// to /dev/null), and for speech converted to UTF-8 and handed to the speaker (no service runs,
// so nothing is sent). The peer is the same gtext with neither running: the ratio is the share
// the stream adds to drawing the line, and the difference of the two times is the cost per line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "graphics/graphics.h"
#include "player/player.h"

namespace {

using namespace vorane;

constexpr char kLines[2][128] = {"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめ",
                                 "じめした所でニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間"};

struct Scene {
  std::uint32_t args[2] = {0, 0};
  Scene() {
    vm::init_address_space();
    graphics::reset_palettes();
    graphics::set_plane(0, graphics::create_plane(1280, 720, 32));
    text::start();
    text::FontDefinition d{};
    std::memcpy(d.face, text::kDefaultFace, sizeof text::kDefaultFace - 1);
    d.height = 24;
    const std::uint32_t definition = vm::alloc(48, true), set_args = vm::alloc(8, true);
    vm::write_bytes(definition, &d, sizeof d);
    vm::store_word(set_args + 4, definition);
    text::bi_font_set(vm::Args(set_args));
    for (int i = 0; i < 2; ++i) {
      const std::string line = *platform::utf8_to_cp932(kLines[i]);
      const std::uint32_t string = vm::alloc(static_cast<std::uint32_t>(line.size() + 1), true);
      vm::write_string(string, line);
      args[i] = vm::alloc(20, true);
      vm::store_word(args[i] + 4, 10);
      vm::store_word(args[i] + 8, 600);
      vm::store_word(args[i] + 12, 0xFF);
      vm::store_word(args[i] + 16, string);
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// `stream`, `speak`: which services run while the lines are drawn.
void draw_lines(benchmark::State& state, bool stream, bool speak) {
  Scene& s = scene();
  ::setenv("XDG_STATE_HOME", "/tmp", 1);
  ::setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/vorane-bench.sock", 1);
  ::setenv("SPEECHD_CMD", "/bin/false", 1);
  player::RunServices services;
  services.game_name = "bench";
  services.game_dir = "/tmp/vorane-bench-game";
  services.text_stream = stream ? "/dev/null" : "";
  services.speak = speak;
  player::start(services);
  int which = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::bi_gtext(vm::Args(s.args[which])));
    which ^= 1;
  }
  player::stop();
  state.SetItemsProcessed(state.iterations());
}

void BM_gtext_line_bare(benchmark::State& state) { draw_lines(state, false, false); }
void BM_gtext_line_streamed(benchmark::State& state) { draw_lines(state, true, false); }
void BM_gtext_line_spoken(benchmark::State& state) { draw_lines(state, false, true); }
void BM_gtext_line_streamed_and_spoken(benchmark::State& state) { draw_lines(state, true, true); }
BENCHMARK(BM_gtext_line_bare)->MinTime(0.3);
BENCHMARK(BM_gtext_line_streamed)->MinTime(0.3);
BENCHMARK(BM_gtext_line_spoken)->MinTime(0.3);
BENCHMARK(BM_gtext_line_streamed_and_spoken)->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vorane::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* ours : {"streamed_and_spoken", "streamed", "spoken"}) reporter.print_ratios(ours, "bare");
  benchmark::Shutdown();
  return 0;
}
