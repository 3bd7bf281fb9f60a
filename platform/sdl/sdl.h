// platform/sdl — the window system, over SDL2 (and Xlib where SDL says too little): the frame
// window and its events, the presenter that shows the screen texels, the modal message box.
// The only code that includes SDL; it links SDL privately, so nothing else can. Sound, input
// and text add their SDL pieces here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vorane::platform {

// ---- message_box.cpp: the window system's message box ------------------------------------------
// The sink a windowed run installs (platform::set_message_sink): modal, in front of the owner
// window, on a thread of its own while the caller waits; the stderr line when no box can be shown.
MessageAnswer show_window_message_box(std::string_view caption, std::string_view text, const MessageStyle& style);
class FrameWindow;
// Boxes shown while `window` is set belong to it (come up in front of it); null: no owner.
void set_message_box_owner(const FrameWindow* window);
// Every open box and every later one answers its default button at once (the process is ending).
void cancel_message_boxes();

// ---- frame_window.cpp: the frame window and its events -------------------------------------
// Positions and sizes are those of the client area, as the window system reports them.
struct WindowPoint {
  int x = 0, y = 0;
};
struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};
struct WindowSize {
  int width = 0, height = 0;
};
// Frame decoration around the client area; zeros where the window system does not say.
struct WindowBorders {
  int left = 0, top = 0, right = 0, bottom = 0;
};

constexpr int kScancodeReturn = 40;   // keys are USB HID usage ids
constexpr int kScancodeF8 = 65;

struct WindowEvent {
  enum Kind {
    none, close, moved, resized, minimized, maximized, restored, focus_gained, focus_lost, exposed,
    key_down, key_up, text, mouse_down, mouse_up, mouse_motion, wheel,
    // Joysticks and game controllers (input_devices.cpp), by the device's instance id.
    joystick_added, joystick_removed, joystick_axis, joystick_button, joystick_pad,
    lost,  // the window was destroyed from outside (another X client): the run must end
    render_reset,  // the renderer lost its textures (x = 1) or only its render targets (x = 0)
    wake,  // wake_window_events was called
  };
  Kind kind = none;
  std::uint32_t window = 0;  // the window's id (FrameWindow::id, ToolWindow::id); 0: none
  // moved: client position; resized: client size; mouse_motion: client position; wheel: y is
  // the signed notches; joystick_axis: x the axis (0 x, 1 y), y the value (-32768..32767);
  // joystick_pad: x, y the d-pad's direction (-1, 0, 1).
  int x = 0, y = 0;
  int dx = 0, dy = 0;    // mouse_motion: relative motion
  bool warped = false;   // mouse_motion: the engine's own warp, not the player's
  // mouse_down, mouse_up: client position too.
  int button = 0;        // mouse: 0 left, 1 right, 2 middle, 3 X1, 4 X2; joystick_button: 0–31
  int clicks = 0;        // mouse_down: 1, 2 for a double click, …; joystick_button: 1 down, 0 up
  int device = 0;        // joysticks: instance id
  int scancode = 0;      // keys
  bool alt = false;      // keys: an Alt key is held
  bool repeat = false;   // key_down: auto-repeat
  std::string bytes;     // text, and key_down of a control key (Return 13, …): code page 932 bytes
};

// The window system for the frame window; false with the reason when there is none.
bool start_video(std::string* error);
void stop_video();
// Usable area of the first display; nullopt before start_video.
std::optional<WindowSize> desktop_size();
// Whole bounds of the first display (taskbars included); nullopt before start_video.
std::optional<WindowSize> display_size();

struct FrameWindowOptions {
  std::string title;  // UTF-8
  WindowPoint position;
  WindowSize size;    // client
  bool resizable = false;
  WindowSize minimum, maximum;  // client; zero: none
};

class FrameWindow {
 public:
  // Created shown, raised and taking text input; null with the reason on failure.
  static std::unique_ptr<FrameWindow> create(const FrameWindowOptions& options, std::string* error);
  ~FrameWindow();
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  std::uint32_t id() const;
  void set_title(const std::string& title);  // UTF-8
  WindowBorders borders() const;
  WindowSize client_size() const;
  WindowPoint position() const;
  void set_bounds(WindowPoint position, WindowSize size);
  void set_maximum_size(WindowSize size);
  // Exclusive: a display mode of its own; otherwise the window covers the desktop.
  bool set_full_screen(bool on, bool exclusive);
  void restore();  // from minimised or maximised
  void restore_and_raise();
  void capture_mouse(bool on);
  // The cursor (input_devices.cpp): the arrow or none over the client area; confined to a
  // client rectangle (null: free); moved to a client point, its motion event marked `warped`.
  void show_cursor(bool arrow);
  void confine_cursor(const WindowRect* client);
  void warp_cursor(WindowPoint client);
  // Where the cursor is when it is outside the client area and not captured (no motion events
  // come then): the system's position in client coordinates; nullopt while over the window.
  std::optional<WindowPoint> pointer_outside() const;
  // Exclusive full screen uses this display size (the desktop's depth and rate).
  bool set_display_mode(WindowSize size);
  void* native() const;  // the SDL window, for the presenter

 private:
  FrameWindow();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- tool_window.cpp: windows the engine draws itself --------------------------------------------
// A fixed-size window whose client area shows pixels the caller drew (the debug output, the
// message boxes); its events come through wait_window_event with its id.
struct ToolWindowOptions {
  std::string title;        // UTF-8
  WindowSize size;          // client
  bool shown = false;
  const FrameWindow* owner = nullptr;  // placed over it (centred) when given
};
class ToolWindow {
 public:
  static std::unique_ptr<ToolWindow> create(const ToolWindowOptions& options, std::string* error);
  ~ToolWindow();
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;

  std::uint32_t id() const;
  void show(bool shown);
  bool shown() const;
  void raise();
  // Shows `pixels` (0x00RRGGBB, rows top to bottom, the window's client size).
  bool present(const std::uint32_t* pixels, WindowSize size);

 private:
  ToolWindow();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Display modes of the first display, in the window system's order.
std::vector<WindowSize> display_modes();

// ---- presenter.cpp: showing the screen texels in the frame window ---------------------------
// Texels are 32-bit blue, green, red, x of the logical screen.
struct PresentArea {
  int x = 0, y = 0, width = 0, height = 0;
};
enum class PresenterFailure { none, renderer, texture };
class Presenter {
 public:
  // Accelerated: a renderer and a streaming texture of the logical size; otherwise the
  // window's surface, painted one-to-one. Null, with the step that failed and the reason,
  // when it cannot be made.
  // `smooth`: the texture is scaled with linear filtering, else by the nearest pixel.
  static std::unique_ptr<Presenter> create(FrameWindow& window, WindowSize logical, bool accelerated,
                                           PresenterFailure* failure, std::string* error, bool smooth = true);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool accelerated() const;
  // Accelerated: copies an area of the texels into the texture, then shows the texture
  // scaled into the viewport (the rest black).
  void upload(const std::uint8_t* texels, int pitch, const PresentArea& area);
  // `viewport` in drawable pixels (on a HiDPI display more than the window's points).
  bool present(const PresentArea& viewport);
  // The drawable's size in pixels (accelerated; the client size otherwise).
  WindowSize pixel_size() const;
  // One-to-one: copies an area of the texels into the window, centred in a larger client area.
  bool paint(const std::uint8_t* texels, int pitch, const PresentArea& area);
  // A picture over the screen (the video): BGRA rows of `size`, drawn scaled into `where`
  // (client pixels) over the texels by every later present and paint, until clear_overlay.
  // False when it cannot be kept (no texture of that size).
  bool set_overlay(const std::uint8_t* pixels, int pitch, WindowSize size, const PresentArea& where);
  void clear_overlay();
  // One-to-one: paints the overlay alone again (a new picture, the texels unchanged).
  bool paint_overlay();
  // The window's pixels as last shown, 0x00RRGGBB, rows top to bottom (tests check scaling and
  // the boxes on them). Accelerated, only where the renderer keeps its frame after presenting
  // (the software renderer does). False when they cannot be read.
  bool read_back(std::vector<std::uint32_t>& pixels, WindowSize& size) const;

 private:
  Presenter();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Waits up to timeout_ms for the next event the engine handles; false when none came.
bool wait_window_event(WindowEvent& event, int timeout_ms);
// Any thread: makes the window thread's wait return a `wake` event.
void wake_window_events();
// Drops close requests already queued (a close while the confirmation box was open).
void discard_close_events();

// ---- input_devices.cpp: joysticks and game controllers, the keyboard's lock state ------------
// Joysticks and game controllers (with background events), from now on reported as events;
// false, leaving none, when the system cannot start them.
bool start_input_devices();
void stop_input_devices();
struct KeyLocks {
  bool caps = false, num = false, scroll = false;
};
KeyLocks key_locks();
// The keys the system says are down (HID usages below 256).
std::vector<int> held_keys();

// ---- audio_out.cpp: the sound device ---------------------------------------------------------
// SDL's audio subsystem; false (the reason is not shown) when it cannot start.
bool start_audio();
void stop_audio();
// Fills `frames` stereo frames of interleaved float on the device's own thread.
using AudioFill = void (*)(void* user, float* out, int frames);
class AudioDevice {
 public:
  // Opened and playing: `fill` is called from now until the device is destroyed. Null with
  // the reason when no device opens.
  static std::unique_ptr<AudioDevice> open(int rate, AudioFill fill, void* user, std::string* error);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  struct Impl;

 private:
  AudioDevice();
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorane::platform
