// The window system layer's state: one object per process, each part written by the file
// named beside it.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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
  XErrorHandler previous_x_errors = nullptr;
};

// message_box.cpp: the open boxes' owner and their cancellation, under `mutex`.
struct MessageBoxes {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  SDL_Window* owner = nullptr;
};

struct SdlState {
  WindowWatch window;
  MessageBoxes boxes;
};
extern SdlState g_sdl_state;

}  // namespace vorane::platform::detail
