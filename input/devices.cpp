// The state the window thread keeps from the window system's events, and the run's start.
#include <algorithm>

#include "input/state.h"

namespace vorane::input {
namespace detail {

// The one input state shared with input_builtins.cpp through detail::g_state. Every access in this
// file holds its mutex, except the active flag, which is atomic and is stored or loaded without
// the lock.
State g_state;

// Replaces keyboard, joysticks, pointer (with its getpoint snapshots), presentation, cursor choice
// and clip, but leaves the cursor layer as set_cursor_layer left it, so the two calls may come in
// either order. With a 640×480 logical screen the presentation becomes {0, 0, 640, 480}, so client
// and logical points coincide until set_presentation.
void State::reset(const InputOptions& run) {
  options = run;
  keyboard = KeyboardState{};
  joysticks = JoystickSlots{};
  pointer = PointerState{};
  shown = {0, 0, run.logical.width, run.logical.height};
  arrow = true;
  clip.reset();
  active.store(true);
}

// Expects the caller to hold the mutex. Gives nullopt when no clip is set, the window shows
// nothing (minimised) or the logical rectangle maps to no client pixel; logical_clip_to_client
// writes `client` only when it returns true, so an unset rectangle is never returned.
std::optional<Rect> client_clip(const State& state) {
  Rect client;
  if (!state.clip || state.shown.width <= 0 || state.shown.height <= 0 || !logical_clip_to_client(*state.clip, state.shown, state.options.logical, client)) return std::nullopt;
  return client;
}

}  // namespace detail

namespace {

// This file's part of the input state: all of it, written on the window thread.
detail::State& state = detail::g_state;

}  // namespace

void start(const InputOptions& options) {
  std::lock_guard lock(state.mutex);
  state.reset(options);
}

void set_cursor_layer(const CursorLayer& layer) {
  std::lock_guard lock(state.mutex);
  state.layer = layer;
}

bool active() { return state.active.load(); }
// Atomic, so it may be called without the lock; mouse_moved reads it under the lock to decide
// whether motion counts.
void set_active(bool on) { state.active.store(on); }

void key_down(int hid, bool repeat) {
  std::lock_guard lock(state.mutex);
  state.keyboard.press(hid, repeat);
}

void key_up(int hid) {
  std::lock_guard lock(state.mutex);
  state.keyboard.release(hid);
}

void focus_lost() {
  std::lock_guard lock(state.mutex);
  state.keyboard.release_all();
  state.pointer.release_buttons();
}

// release_all comes first so keys held before focus was lost end up up, and the locks are seeded
// before the presses because press picks a keypad key's virtual key from the Num Lock toggle.
// Pressing with repeat set flips no toggle.
void focus_gained(LockKeys locks, std::span<const int> held_keys) {
  std::lock_guard lock(state.mutex);
  state.keyboard.release_all();
  state.keyboard.seed_locks(locks.caps, locks.num, locks.scroll);
  // Keys already down are not presses: their toggles stay as seeded.
  for (const int hid : held_keys) state.keyboard.press(hid, true);
}

void mouse_button(int button, bool down, int clicks) {
  std::lock_guard lock(state.mutex);
  // A button is kept twice: as a virtual key in the keyboard record and as a bit with its click
  // counts in the pointer state.
  state.keyboard.set_button(button, down);
  if (down) state.pointer.button_down(button, clicks);
  else state.pointer.button_up(button);
}

std::uint32_t held_buttons() {
  std::lock_guard lock(state.mutex);
  return state.pointer.buttons();
}

void mouse_moved(Point client, std::int32_t dx, std::int32_t dy, bool warped) {
  std::lock_guard lock(state.mutex);
  state.pointer.set_position(client);
  // The position is always taken; warped or inactive motion only stays out of the relative sums.
  state.pointer.motion(dx, dy, !warped && state.active.load());
}

void pointer_at(Point client) {
  std::lock_guard lock(state.mutex);
  state.pointer.set_position(client);
}

void mouse_wheel(std::int32_t notches) {
  std::lock_guard lock(state.mutex);
  state.pointer.wheel(notches);
}

void joystick_added(std::int32_t instance) {
  std::lock_guard lock(state.mutex);
  state.joysticks.attach(instance);
}

void joystick_removed(std::int32_t instance) {
  std::lock_guard lock(state.mutex);
  state.joysticks.detach(instance);
}

void joystick_axis(std::int32_t instance, int axis, std::int32_t value) {
  std::lock_guard lock(state.mutex);
  state.joysticks.set_axis(instance, axis, value);
}

void joystick_button(std::int32_t instance, int button, bool down) {
  std::lock_guard lock(state.mutex);
  state.joysticks.set_button(instance, button, down);
}

void joystick_pad(std::int32_t instance, int dx, int dy) {
  std::lock_guard lock(state.mutex);
  state.joysticks.set_pad(instance, dx, dy);
}

void set_presentation(const Presentation& shown) {
  // The callback is copied under the lock and called after it is released: confine applies
  // client_clip(), which locks the same mutex.
  void (*confine)() = nullptr;
  {
    std::lock_guard lock(state.mutex);
    state.shown = shown;
    // Without a clip there is nothing to follow, so confine is not called.
    if (state.clip) confine = state.layer.confine;
  }
  // The clip is kept in logical coordinates: the window system's rectangle follows the picture.
  if (confine) confine();
}

bool cursor_arrow() {
  std::lock_guard lock(state.mutex);
  return state.arrow;
}

// Locks, then defers to the detail version, which expects the lock held.
std::optional<Rect> client_clip() {
  std::lock_guard lock(state.mutex);
  return detail::client_clip(state);
}

}  // namespace vorane::input
