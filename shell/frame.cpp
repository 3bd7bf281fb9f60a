// The frame window's handling of window events on the window thread: placement kept in the
// settings for the write-back, the fixed aspect ratio while sizing, activation and the
// background switch, typed characters, keys, mouse and joysticks for the input layer (the
// mouse captured while a button is held), F8 for the debug list, the screenshot key (F12), Alt+Enter and maximise to
// full screen. Closing is the session's (it needs the devices).
#include <mutex>

#include "display/display.h"
#include "input/input.h"
#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::FrameHooks& frame_hooks = detail::g_state.frame;


void call(void (*hook)()) {
  if (hook) hook();
}

FrameRect rect_of(platform::WindowPoint position, platform::WindowSize size, platform::WindowBorders b) {
  return {position.x - b.left, position.y - b.top, position.x + size.width + b.right, position.y + size.height + b.bottom};
}

platform::WindowSize border_size(platform::WindowBorders b) { return {b.left + b.right, b.top + b.bottom}; }

// Option.ScreenshotKey names the key (none: no key); a name it does not know is no key either.
bool is_screenshot_key(const Settings& s, int scancode) {
  const std::optional<int> key = player::screenshot_scancode(s.screenshot_key);
  return key && *key != 0 && *key == scancode;
}

}  // namespace

void set_device_hooks(const DeviceHooks& hooks) {
  std::lock_guard lock(frame_hooks.mutex);
  frame_hooks.hooks = hooks;
}

void run_background_switch(bool to_background, bool pause_sounds) {
  DeviceHooks hooks;
  {
    std::lock_guard lock(frame_hooks.mutex);
    hooks = frame_hooks.hooks;
  }
  if (to_background) {
    if (pause_sounds) call(hooks.pause_sounds);
    call(hooks.pause_music);
    call(hooks.pause_video);
    call(hooks.pause_cd);
    call(hooks.pause_clock);
    vm::adjust_all_suspend_counts(+1);
    vm::set_background(true);
  } else {
    vm::set_background(false);
    vm::adjust_all_suspend_counts(-1);
    call(hooks.resume_clock);
    call(hooks.resume_cd);
    call(hooks.resume_video);
    call(hooks.resume_music);
    if (pause_sounds) call(hooks.resume_sounds);
  }
}

Frame::Frame(Config& config, platform::FrameWindow* window) : config_(config), window_(window) {
  if (window_) {
    client_ = window_->client_size();
    position_ = window_->position();
  }
}

void Frame::set_active(bool active) {
  const Settings& s = config_.settings;
  if (s.global_focus == 0 && active != application_active()) {
    run_background_switch(!active, s.global_sound == 0);
    set_application_active(active);
  }
  input::set_active(active);
}

bool Frame::switch_full_screen(bool on) {
  if (!window_) return false;
  const Settings& s = config_.settings;
  if (s.direct3d) {
    // A borderless window covering the desktop; the picture follows on the size change.
    if (on == config_.full_screen) return true;
    if (!window_->set_full_screen(on, false)) return false;
  } else {
    // The one-to-one presentation changes the display mode, to the smallest one that holds
    // the logical screen; scripts, sound and video wait meanwhile.
    std::vector<display::Size> modes;
    for (const platform::WindowSize m : platform::display_modes()) modes.push_back({m.width, m.height});
    const std::optional<display::Size> mode = display::choose_full_screen_mode(modes, {s.width, s.height});
    if (!mode) return false;
    if (on == config_.full_screen) return true;
    run_background_switch(true, s.global_sound == 0);
    bool changed = true;
    if (on) changed = window_->set_display_mode({mode->width, mode->height}) && window_->set_full_screen(true, true);
    if (!on || !changed) window_->set_full_screen(false, true);
    run_background_switch(false, s.global_sound == 0);
    if (!changed) {
      config_.full_screen = false;
      display::set_full_screen(false);
      return false;
    }
  }
  config_.full_screen = on;
  display::set_full_screen(on);
  return true;
}

void Frame::handle(const platform::WindowEvent& event) {
  using platform::WindowEvent;
  Settings& s = config_.settings;
  switch (event.kind) {
    case WindowEvent::moved:
      position_ = {event.x, event.y};
      if (!config_.full_screen) {
        s.window_left = event.x;
        s.window_top = event.y;
      }
      break;
    case WindowEvent::resized: resized({event.x, event.y}); break;
    case WindowEvent::minimized:
      minimized_ = true;
      follow_picture_area(true);
      break;
    case WindowEvent::restored:
      minimized_ = false;
      follow_picture_area(false);
      break;
    case WindowEvent::maximized:
      // Maximising means full screen; the window itself never stays maximised.
      minimized_ = false;
      if (window_) window_->restore();
      switch_full_screen(true);
      break;
    case WindowEvent::exposed: repaint_window(); break;
    case WindowEvent::render_reset: renderer_reset(event.x != 0); break;
    case WindowEvent::focus_gained:
      set_active(true);
      take_keyboard_from_system();
      break;
    case WindowEvent::focus_lost:
      set_active(false);
      input::focus_lost();
      if (captured_ && window_) window_->capture_mouse(false);
      captured_ = false;
      break;
    case WindowEvent::key_down:
      // The screenshot key is the player's: the script never sees it go down or up.
      if (is_screenshot_key(config_.settings, event.scancode)) {
        if (!event.repeat) player::take_screenshot();
        break;
      }
      input::key_down(event.scancode, event.repeat);
      if (event.scancode == platform::kScancodeF8 && !event.repeat && debug_dialog_exists()) toggle_debug_dialog();
      type_bytes(event.bytes);
      break;
    case WindowEvent::key_up:
      if (is_screenshot_key(config_.settings, event.scancode)) break;
      input::key_up(event.scancode);
      if (event.scancode == platform::kScancodeReturn && event.alt) switch_full_screen(!config_.full_screen);
      break;
    case WindowEvent::text: type_bytes(event.bytes); break;
    case WindowEvent::mouse_down:
    case WindowEvent::mouse_up: {
      input::mouse_button(event.button, event.kind == WindowEvent::mouse_down, event.clicks);
      // The window keeps the mouse while any button is held, outside its client area too.
      const bool held = input::held_buttons() != 0;
      if (held != captured_ && window_) window_->capture_mouse(held);
      captured_ = held;
      break;
    }
    case WindowEvent::mouse_motion:
      input::mouse_moved({event.x, event.y}, event.dx, event.dy, event.warped);
      break;
    case WindowEvent::wheel: input::mouse_wheel(event.y); break;
    case WindowEvent::joystick_added: input::joystick_added(event.device); break;
    case WindowEvent::joystick_removed: input::joystick_removed(event.device); break;
    case WindowEvent::joystick_axis: input::joystick_axis(event.device, event.x, event.y); break;
    case WindowEvent::joystick_button: input::joystick_button(event.device, event.button, event.clicks != 0); break;
    case WindowEvent::joystick_pad: input::joystick_pad(event.device, event.x, event.y); break;
    default: break;
  }
}

void Frame::resized(platform::WindowSize size) {
  if (minimized_) return;
  Settings& s = config_.settings;
  if (window_ && s.fixed_aspect_ratio && !config_.full_screen && s.resize && s.direct3d) {
    const platform::WindowBorders borders = window_->borders();
    const platform::WindowPoint position = window_->position();
    const FrameRect before = rect_of(position_, client_, borders);
    const FrameRect after = rect_of(position, size, borders);
    const FrameRect kept = keep_aspect_while_sizing(after, dragged_edge(before, after), {s.width, s.height},
                                                    border_size(borders));
    if (kept != after) {
      const platform::WindowPoint kept_position{kept.left + borders.left, kept.top + borders.top};
      size = {kept.right - kept.left - borders.left - borders.right, kept.bottom - kept.top - borders.top - borders.bottom};
      window_->set_bounds(kept_position, size);
      position_ = kept_position;
    } else {
      position_ = position;
    }
  }
  client_ = size;
  if (!config_.full_screen) {
    s.window_width = size.width;
    s.window_height = size.height;
  }
  window_resized();
}

}  // namespace vorane::shell
