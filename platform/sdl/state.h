// The window system layer's state: one object per process, each part written by the file
// named beside it.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "platform/sdl/sdl.h"

namespace vorane::platform::detail {

// frame_window.cpp: the video subsystem, the wake-up event and the watch on the frame
// window's X window (another client may destroy it).
struct WindowWatch {
  std::atomic<bool> video_started{false};  // read by wake_window_events on any thread
  Uint32 wake_event = static_cast<Uint32>(-1);  // registered user event that wakes the loop
  SDL_Window* watched = nullptr;                // the frame window
  XID x_window = 0;                             // its X window; 0: none
  Display* x_display = nullptr;
  std::atomic<bool> window_lost{false};
  bool lost_reported = false;
};

// message_box.cpp: the open boxes' owner and their cancellation, under `mutex`.
struct MessageBoxes {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  SDL_Window* owner = nullptr;
};

// input_devices.cpp: the joysticks and game controllers opened, by instance id, and the
// cursor warp whose motion event is still to come (window thread).
struct InputDevice {
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;  // null: a plain joystick
  unsigned pad = 0;                          // controllers: d-pad buttons held, bit per SDL button
};
struct InputDevices {
  bool started = false;
  std::map<SDL_JoystickID, InputDevice> open;
  std::optional<WindowPoint> pending_warp;
};
// Mouse motion and the joystick and controller events as the engine's; false for events it
// does not look at (and for events of devices it does not know).
bool translate_input_event(const SDL_Event& e, WindowEvent& out);

struct SdlState {
  WindowWatch window;
  MessageBoxes boxes;
  InputDevices input;
};
extern SdlState g_sdl_state;

}  // namespace vorane::platform::detail
