// Input for a run: the input layer started with the DirectInput setting and the logical
// screen, the window system's joysticks and lock state when there is a window, and the cursor
// built-ins' work carried out on the frame window. Headless nothing is held and the cursor is
// the input layer's virtual one.
#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::InputDeviceState& input_devices = detail::g_state.input;

platform::FrameWindow* frame_window() { return detail::g_state.session.window; }

std::uint32_t confine_now(std::uint32_t, std::uint32_t) {
  if (platform::FrameWindow* window = frame_window()) {
    const std::optional<input::Rect> clip = input::client_clip();
    const platform::WindowRect rect = clip ? platform::WindowRect{clip->left, clip->top, clip->right, clip->bottom}
                                           : platform::WindowRect{};
    window->confine_cursor(clip ? &rect : nullptr);
  }
  return 0;
}

std::uint32_t warp_now(std::uint32_t x, std::uint32_t y) {
  if (platform::FrameWindow* window = frame_window())
    window->warp_cursor({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
  return 0;
}

}  // namespace

void start_input_devices(const Config& config, platform::FrameWindow* window) {
  const Settings& s = config.settings;
  input::start({.direct_input = s.direct_input != 0, .logical = {s.width, s.height}});
  input_devices.cursor_shown = true;
  if (!window) return;
  // A joystick subsystem that cannot start leaves no joysticks, without a word.
  input_devices.joysticks_started = platform::start_input_devices();
  take_keyboard_from_system();
  follow_picture_area(false);
}

void take_keyboard_from_system() {
  const platform::KeyLocks locks = platform::key_locks();
  input::focus_gained({locks.caps, locks.num, locks.scroll}, platform::held_keys());
}

void stop_input_devices() {
  if (input_devices.joysticks_started) platform::stop_input_devices();
  input_devices.joysticks_started = false;
}

void input_loop_turn(platform::FrameWindow& window) {
  if (const bool arrow = input::cursor_arrow(); arrow != input_devices.cursor_shown) {
    window.show_cursor(arrow);
    input_devices.cursor_shown = arrow;
  }
  if (const std::optional<platform::WindowPoint> outside = window.pointer_outside())
    input::pointer_at({outside->x, outside->y});
}

input::CursorLayer cursor_layer(platform::FrameWindow* window) {
  if (!window) return {};
  return {.show = platform::wake_window_events,
          .confine = [] { run_on_window_thread(confine_now, 0, 0); },
          .warp = [](input::Point p) {
            run_on_window_thread(warp_now, static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
          }};
}

}  // namespace vorane::shell
