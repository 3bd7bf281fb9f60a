// Device start-up, once the frame window exists (or straight away headless), and device
// shutdown from the close handling. The order is fixed: lookup tables and the random seed;
// the network, display, sound, music, input and CD layers as the settings enable them (each
// joins this sequence when it exists); the extern area; the script machine; graphics (which
// builds the blend tables once per process). Shutdown ends every VM thread before anything
// they use is freed, then releases the rest in reverse, the display last (its final frame is
// the last screenshot).
#include <unistd.h>

#include "files/files.h"
#include "graphics/graphics.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace vorane::shell {
namespace {

// Two words in the script address space that outside code reads through request 1234: the
// halt-all flag and the active flag, refreshed by the window thread.
std::uint32_t g_engine_words = 0;
std::uint32_t g_screen[3] = {};  // Width, Height, Depth of the run

}  // namespace

std::uint32_t fill_engine_state(std::uint32_t block, std::uint32_t) {
  if (block == 0) return 0;
  refresh_engine_words();
  const std::uint32_t words[7] = {
      g_engine_words,     g_engine_words ? g_engine_words + 4 : 0, static_cast<std::uint32_t>(::getpid()),
      frame_window_id(), g_screen[0], g_screen[1], g_screen[2],
  };
  vm::write_bytes(block, words, sizeof words);
  return 0;
}

void refresh_engine_words() {
  if (g_engine_words == 0) return;
  vm::store_word(g_engine_words, vm::g_halt_all.load());
  vm::store_word(g_engine_words + 4, application_active() ? 1 : 0);
}

bool start_devices(const Config& config, const DeviceOptions& options) {
  runtime::start();  // the trigonometric tables and the random seed
  if (!start_display(config, options.window, options.screenshot_dir)) {
    platform::report_error(1, "The screen of %d x %d pixels cannot be shown.", config.settings.width,
                           config.settings.height);
    return false;
  }
  if (!start_vm(config)) {
    platform::report_error(1, "The extern area of %d bytes cannot be reserved.", config.settings.heap_size);
    stop_display();
    return false;
  }
  if (!graphics::start({.width = config.settings.width,
                        .height = config.settings.height,
                        .depth = config.settings.depth,
                        .multi_threading = config.settings.multi_threading != 0,
                        .mmx = config.settings.mmx != 0,
                        .color_mapping = 0})) {
    stop_devices();
    return false;
  }
  g_engine_words = vm::alloc(8, true);
  g_screen[0] = static_cast<std::uint32_t>(config.settings.width);
  g_screen[1] = static_cast<std::uint32_t>(config.settings.height);
  g_screen[2] = static_cast<std::uint32_t>(config.settings.depth);
  return true;
}

void stop_devices() {
  vm::shutdown_vm();
  if (g_engine_words) vm::free(g_engine_words);
  g_engine_words = 0;
  files::close_script_handles();
  graphics::shutdown();
  graphics::clear_plane_table();
  vm::free_extern_area();
  stop_display();
}

}  // namespace vorane::shell
