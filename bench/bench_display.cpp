// update of a 1280×720×24 view page, whole and a 1/16-screen rectangle: the conversion into
// the screen texels alone, and with the presentation through SDL's software renderer (upload
// of the changed area, scaling into a 1280×720 window, present) on SDL's offscreen display.
// The peer is memcpy of a whole 32-bit frame, the least any upload costs.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "display/display.h"
#include "platform/sdl/sdl.h"

namespace {

using namespace vorane;

// The window and presenter made in set_up. main resets the presenter before the window it was
// created on.
constexpr int kWidth = 1280, kHeight = 720;
std::unique_ptr<platform::FrameWindow> g_window;
std::unique_ptr<platform::Presenter> g_presenter;

// Installed as the show hook for the update benchmarks. Under the display lock it uploads only the
// changed area, turning its right and bottom edges into a width and height, then presents the
// whole window.
void show() {
  std::lock_guard lock(display::display_lock());
  const graphics::Rect r = display::take_changed_area();
  g_presenter->upload(display::texels(), display::texel_pitch(), {r.left, r.top, r.right - r.left, r.bottom - r.top});
  g_presenter->present({0, 0, kWidth, kHeight});
}

// Order matters here: the graphics page is started and filled before display::start, and the SDL
// variables are set before start_video so that the offscreen driver and the software renderer are
// picked.
bool set_up() {
  vm::init_address_space();
  platform::configure_reporter({.error_level = 1});
  if (!graphics::start({.width = kWidth, .height = kHeight, .depth = 24, .multi_threading = true, .mmx = true,
                        .color_mapping = 0}))
    return false;
  graphics::Plane* page = graphics::plane(0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 3 * kWidth; ++x) page->row(y)[x] = static_cast<std::uint8_t>(x * 7 + y);
  if (!display::start({.logical = {kWidth, kHeight}, .accelerated = true, .fixed_aspect_ratio = true, .screenshot_dir = {}}))
    return false;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  std::string why;
  if (!platform::start_video(&why)) return false;
  platform::FrameWindowOptions options;
  options.title = "bench";
  options.size = {kWidth, kHeight};
  g_window = platform::FrameWindow::create(options, &why);
  if (!g_window) return false;
  g_presenter = platform::Presenter::create(*g_window, {kWidth, kHeight}, true, nullptr, &why);
  return g_presenter != nullptr;
}

void run_update(benchmark::State& state, bool present, bool sixteenth) {
  // Argument 1 runs one worker; 0 is labelled pool below.
  platform::configure_row_workers(static_cast<int>(state.range(0)));
  display::set_show_hook(present ? show : nullptr);
  // A 320 × 180 rectangle in the centre: 57,600 of 921,600 pixels, one sixteenth.
  const graphics::Rect part{480, 270, 800, 450};
  for (auto _ : state) display::update(sixteenth ? &part : nullptr);
  // The hook is cleared so that later benchmarks convert without presenting.
  display::set_show_hook(nullptr);
  state.SetLabel(state.range(0) == 1 ? "1 worker" : "pool");
}

void BM_convert_whole(benchmark::State& state) { run_update(state, false, false); }
void BM_convert_sixteenth(benchmark::State& state) { run_update(state, false, true); }
void BM_update_whole(benchmark::State& state) { run_update(state, true, false); }
void BM_update_sixteenth(benchmark::State& state) { run_update(state, true, true); }

void BM_peer_memcpy_frame(benchmark::State& state) {
  // One 32-bit frame is 3,686,400 bytes.
  std::vector<std::uint8_t> from(4u * kWidth * kHeight, 1), to(4u * kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
}

BENCHMARK(BM_convert_whole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_sixteenth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_update_whole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_update_sixteenth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_peer_memcpy_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Flags are parsed before set_up. The run fails with status 1 if the offscreen window or
  // presenter cannot be made.
  benchmark::Initialize(&argc, argv);
  if (!set_up()) {
    std::fprintf(stderr, "bench_display: cannot set up the display\n");
    return 1;
  }
  vorane::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Teardown runs in the reverse order of set_up.
  g_presenter.reset();
  g_window.reset();
  display::stop();
  platform::stop_video();
  return 0;
}
