// The shell's state: one object per process, each part written by the file named beside it.
// The window thread owns what it alone touches; the rest says which lock guards it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/shell.h"

namespace vorane::shell::detail {

// session.cpp: the run in progress.
struct SessionState {
  std::atomic<bool> application_closing{false};  // a context stopped the application
  Frame* frame = nullptr;
  platform::FrameWindow* window = nullptr;
  DebugWindow* debug_window = nullptr;  // windowed DebugMode runs
  Config* config = nullptr;  // the run's configuration, read and changed on the window thread
};

// devices.cpp: what request 1234 hands to outside code.
struct DeviceState {
  // Two words in the script address space: the halt-all flag and the active flag, refreshed
  // by the window thread; 0 outside a run.
  std::uint32_t engine_words = 0;
  std::uint32_t screen[3] = {};  // Width, Height, Depth of the run
  bool sound_device_started = false;  // the window system's audio is up
};

// presentation.cpp: the presenter made for the frame window (window thread).
struct PresentationState {
  std::unique_ptr<platform::Presenter> presenter;
  platform::FrameWindow* window = nullptr;
  bool accelerated = true;
  display::Scaling scaling = display::Scaling::linear;  // Screen.Scaling, accelerated only
  bool minimised = false;
  // video_picture.cpp: where the video's picture was drawn last; a picture is waiting to be shown.
  platform::PresentArea video_where;
  std::atomic<bool> video_wake_posted{false};
};

// requests.cpp: the queue of main-thread requests.
struct Request {
  int id;  // 0: `work` is the work
  RequestHandler work;
  std::uint32_t first, second;
  std::uint32_t result = 0;
  bool done = false;
  bool posted = false;  // nobody waits: the window thread deletes it once served
};
struct RequestQueue {
  std::mutex mutex;
  std::condition_variable queued;  // the window thread waits for requests
  std::condition_variable served;  // senders wait for their results
  std::deque<Request*> queue;
  std::thread::id window_thread;
  std::array<RequestHandler, kLastRequest - kFirstRequest + 1> handlers{};
  void (*wake_window)() = nullptr;
  bool woken = false;  // wake_request_wait was called since the last wait
};

// frame.cpp: what the frame's events set off in the devices.
struct FrameHooks {
  std::mutex mutex;
  DeviceHooks hooks;
};

// debug_log.cpp: the debug output list.
struct DebugLogState {
  std::mutex mutex;
  bool exists = false;
  bool shown = false;  // the dialog starts hidden
  bool wake_sent = false;  // a log_out woke the window loop, which has not read the list since
  DebugLog log;
};

// window_state.cpp: the typed bytes for key_get, under `mutex`, and the activity flag.
struct WindowRecords {
  std::mutex mutex;
  std::array<std::uint8_t, kCharacterRingBytes> ring{};
  std::size_t write = 0, read = 0;  // equal: empty
  std::atomic<bool> active{true};
};

// input_devices.cpp: the window system's side of input (window thread).
struct InputDeviceState {
  bool joysticks_started = false;
  bool cursor_shown = true;  // what the window shows over its client area
};

struct State {
  SessionState session;
  InputDeviceState input;
  DeviceState devices;
  PresentationState presentation;
  RequestQueue requests;
  FrameHooks frame;
  DebugLogState debug_log;
  WindowRecords window;
  // instance_guard.cpp: a second instance asked this one to come forward (set by a signal
  // handler, so a lock-free atomic).
  std::atomic<bool> raise_requested{false};

  // The start of a run: no close pending, the window records empty and active.
  void reset();
};
extern State g_state;

}  // namespace vorane::shell::detail
