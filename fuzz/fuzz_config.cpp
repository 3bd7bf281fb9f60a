// A configuration file of arbitrary bytes, read as NAME.cfg is; the frame window's placement
// worked out from it; then start-up driven as far as the screen headless (display, extern
// area, script machine, graphics and the screen plane) and shut down again. Whatever the
// settings, start-up either succeeds or fails with its message; it never aborts and leaves
// nothing behind.
//
// Screen sides above 2048 are folded below it so that a run takes milliseconds; the refusal of
// screens too large to hold is tested on whole runs of the program.
#include <cstdint>
#include <string_view>

#include "shell/shell.h"

namespace {

using namespace vorane;

std::int32_t fold_side(std::int32_t side) { return side > 2048 ? side % 2049 : side; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::configure_reporter({.error_level = 0});
    return true;
  }();
  (void)quiet;
  const platform::IniFile file = platform::IniFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  shell::Config config;
  shell::read_settings(file, config.settings);
  config.settings.width = fold_side(config.settings.width);
  config.settings.height = fold_side(config.settings.height);
  config.program_dir = "./";
  // The frame window's geometry from the same settings, on a desktop of the usual size.
  shell::Settings placed = config.settings;
  shell::place_frame(placed, {1920, 1080}, {4, 30, 4, 4});
  shell::minimum_frame_size({placed.width, placed.height}, {8, 34});
  shell::maximum_frame_size({placed.width, placed.height}, {1920, 1080}, {8, 34});
  if (shell::start_devices(config)) shell::stop_devices();
  return 0;
}
