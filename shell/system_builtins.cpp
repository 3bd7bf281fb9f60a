// The built-ins that read or change the run itself: getsystem and setsystem (the system
// variables), mbox and caption. What belongs to the window thread (the configuration, the
// frame window, the display) is read and changed there, by a request the caller waits for.
#include <cstring>

#include "audio/audio.h"
#include "graphics/graphics.h"
#include "shell/shell.h"
#include "shell/state.h"
#include "sprites/sprites.h"

namespace vorane::shell {
namespace {

detail::SessionState& session = detail::g_state.session;

// The variables, in the system's order.
enum class Variable {
  fullscreen, width, height, depth, cpu_clock, cpu_vender, cpu_feature_eax, cpu_feature_ebx, cpu_feature_ecx,
  cpu_feature_edx, os_platform, os_major, os_minor, os_build, global_focus, global_sound, color_mapping, smoothing,
  sp_count,
};
constexpr const char* kVariableNames[] = {
    "fullscreen", "width", "height", "depth", "cpu_clock", "cpu_vender", "cpu_feature_eax", "cpu_feature_ebx",
    "cpu_feature_ecx", "cpu_feature_edx", "os_platform", "os_major", "os_minor", "os_build", "global_focus",
    "global_sound", "color_mapping", "smoothing", "sp_count",
};
static_assert(std::size(kVariableNames) == static_cast<std::size_t>(Variable::sp_count) + 1);

std::optional<Variable> find_variable(std::uint32_t address) {
  const std::optional<std::string> name = vm::read_string(address);
  if (!name) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kVariableNames); ++i)
    if (::strcasecmp(name->c_str(), kVariableNames[i]) == 0) return static_cast<Variable>(i);
  return std::nullopt;
}

// Window thread: a value of the run's configuration or screen.
std::uint32_t read_on_window_thread(std::uint32_t variable, std::uint32_t) {
  const Config* config = session.config;
  if (!config) return 0;
  switch (static_cast<Variable>(variable)) {
    case Variable::fullscreen: return config->full_screen ? 1 : 0;
    case Variable::global_focus: return static_cast<std::uint32_t>(config->settings.global_focus);
    case Variable::global_sound: return static_cast<std::uint32_t>(config->settings.global_sound);
    case Variable::width:
    case Variable::height: {
      // The whole display; headless, the logical screen.
      std::optional<platform::WindowSize> display;
      if (session.window) display = platform::display_size();
      if (!display) display = platform::WindowSize{config->settings.width, config->settings.height};
      return static_cast<std::uint32_t>(static_cast<Variable>(variable) == Variable::width ? display->width : display->height);
    }
    default: return 0;
  }
}

std::uint32_t set_on_window_thread(std::uint32_t variable, std::uint32_t value) {
  Config* config = session.config;
  if (!config) return 0;
  if (static_cast<Variable>(variable) == Variable::global_focus) config->settings.global_focus = static_cast<std::int32_t>(value);
  if (static_cast<Variable>(variable) == Variable::global_sound) config->settings.global_sound = static_cast<std::int32_t>(value);
  return 1;
}

// caption's text on its way to the window thread: written under the built-in lock by a caller
// that then waits for the request, so the window thread reads it alone.
std::string title_to_set;

std::uint32_t set_title_on_window_thread(std::uint32_t, std::uint32_t) {
  if (session.window) session.window->set_title(title_to_set);
  return 1;
}

}  // namespace

std::uint32_t bi_getsystem(vm::Args args) {
  const std::optional<Variable> variable = find_variable(args.u(0));
  if (!variable) return 0;
  const platform::CpuInfo& cpu = platform::cpu_info();
  switch (*variable) {
    case Variable::depth: return 32;  // the texels are 4-byte pixels, window or not
    case Variable::cpu_clock: return platform::cpu_clock();
    case Variable::cpu_vender: return static_cast<std::uint32_t>(cpu.vendor);
    case Variable::cpu_feature_eax: return cpu.features[0];
    case Variable::cpu_feature_ebx: return cpu.features[1];
    case Variable::cpu_feature_ecx: return cpu.features[2];
    case Variable::cpu_feature_edx: return cpu.features[3];
    case Variable::os_platform: return platform::os_info().platform;
    case Variable::os_major: return platform::os_info().major;
    case Variable::os_minor: return platform::os_info().minor;
    case Variable::os_build: return platform::os_info().build;
    case Variable::color_mapping: return static_cast<std::uint32_t>(graphics::color_mapping());
    case Variable::smoothing: return static_cast<std::uint32_t>(sprites::smoothing());
    case Variable::sp_count: return static_cast<std::uint32_t>(sprites::sprite_count());
    default: return run_on_window_thread(read_on_window_thread, static_cast<std::uint32_t>(*variable), 0);
  }
}

std::uint32_t bi_setsystem(vm::Args args) {
  const std::optional<Variable> variable = find_variable(args.u(0));
  if (!variable) return 0;
  const std::uint32_t value = args.u(1);
  switch (*variable) {
    case Variable::fullscreen: {
      const std::uint32_t current = run_on_window_thread(read_on_window_thread, static_cast<std::uint32_t>(*variable), 0);
      return (value != 0) != (current != 0) ? vm::send_window_request(kFullScreenRequest, value, 0) : 0;
    }
    case Variable::global_sound:
      audio::set_global_sound(static_cast<std::int32_t>(value));
      [[fallthrough]];
    case Variable::global_focus:
      return run_on_window_thread(set_on_window_thread, static_cast<std::uint32_t>(*variable), value);
    case Variable::color_mapping: graphics::set_color_mapping(static_cast<std::int32_t>(value)); return 1;
    case Variable::smoothing: sprites::set_smoothing(static_cast<std::int32_t>(value)); return 1;
    default: return 0;
  }
}

std::uint32_t bi_mbox(vm::Args args) {
  // A null caption or text shows as empty; code page 932 text the host cannot show becomes '?'.
  const std::string caption = platform::cp932_to_utf8_lossy(vm::read_string(args.u(1)).value_or(""));
  const std::string text = platform::cp932_to_utf8_lossy(vm::read_string(args.u(2)).value_or(""));
  return static_cast<std::uint32_t>(platform::message_box(caption, text, platform::MessageStyle::from_type(args.u(0))));
}

std::uint32_t bi_caption(vm::Args args) {
  const std::optional<std::string> text = vm::read_string(args.u(0));
  if (!text) return 0;
  title_to_set = platform::cp932_to_utf8_lossy(*text);
  return run_on_window_thread(set_title_on_window_thread, 0, 0);
}

}  // namespace vorane::shell
