// The input layer's state: one object per process, under one lock. The window thread writes it
// from events (devices.cpp); the built-ins copy from it and move the cursor
// (input_builtins.cpp). Nothing here is read from script memory.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "input/input.h"

namespace vorane::input::detail {

struct State {
  std::mutex mutex;
  InputOptions options;
  KeyboardState keyboard;
  JoystickSlots joysticks;
  PointerState pointer;
  Presentation shown;
  bool arrow = true;          // the cursor cur_set chose
  std::optional<Rect> clip;   // cur_clip's rectangle, logical; none: free
  CursorLayer layer;
  std::atomic<bool> active{true};

  // A run's start (start's comment says what that is); the layer stays.
  void reset(const InputOptions& run);
};
extern State g_state;

// The clip in client coordinates for the presentation now; none when free, off the screen or
// while nothing is presented (minimised).
std::optional<Rect> client_clip(const State& state);

}  // namespace vorane::input::detail
