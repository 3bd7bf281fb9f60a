// The frame window over SDL2, and its events turned into the engine's own: client positions
// and sizes, focus, keys by USB HID usage id, typed text as code page 932 bytes, mouse
// buttons with their click count, the wheel in notches (input_devices.cpp adds motion and the
// joysticks). Only the window thread calls these, except wake_window_events.
//
// Another X client may destroy the window (a task manager, `xdotool windowclose`). Xlib's
// default answer to the errors that follow is to exit the process from inside a drawing call;
// instead the destruction (seen as DestroyNotify, or as the first error naming the window)
// becomes one `lost` event, and later errors about the window are ignored while the run ends.
#include "platform/sdl/sdl.h"
#include "platform/sdl/state.h"

#include "platform/sdl/library.h"
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vorane::platform {
namespace {

// This file's part of the window system state.
detail::WindowWatch& watch = detail::g_sdl_state.window;

// Requests that free a resource: one already gone (with a window another client destroyed)
// leaves nothing to do.
bool frees_a_resource(unsigned char request) {
  return request == X_DestroyWindow || request == X_FreePixmap || request == X_FreeGC || request == X_FreeColormap ||
         request == X_FreeCursor;
}

// Errors naming the frame window mean another client destroyed it. Once it is lost, every
// error is about what hung on it, and so is a failed free at any time (SDL frees the graphics
// context of the window's surface, which may already be gone). No protocol error may end the
// process, as Xlib's own handler would: a request that failed (an event sent to a window that
// just went, say) leaves the connection usable, so the others are reported and the run goes on.
int on_x_error(Display* display, XErrorEvent* error) {
  if (watch.x_window != 0 && error->resourceid == watch.x_window) {
    watch.window_lost = true;
    return 0;
  }
  if (watch.window_lost || frees_a_resource(error->request_code)) return 0;
  constexpr int kReported = 20;  // a burst of failures must not flood the log
  static std::atomic<int> reported{0};
  if (reported.fetch_add(1) < kReported) {
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "vorane: X request %d on resource 0x%lx failed (%s); ignored\n", error->request_code,
                 static_cast<unsigned long>(error->resourceid), text);
  }
  return 0;
}

XID x_window_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  watch.x_display = info.info.x11.display;
  return info.info.x11.window;
}

// The X window was destroyed: by SDL itself when it makes a renderer (it then makes a new X
// window for the same SDL window), or by someone else.
void x_window_destroyed(XID destroyed) {
  if (destroyed == 0 || destroyed != watch.x_window) return;
  const XID current = x_window_of(watch.watched);
  if (current != 0 && current != destroyed) watch.x_window = current;
  else watch.window_lost = true;
}

// Watches the frame window for destruction by others, on X11.
void watch_for_loss(SDL_Window* window) {
  watch.x_window = x_window_of(window);
  if (watch.x_window == 0) return;
  watch.watched = window;
  watch.window_lost = false;
  watch.lost_reported = false;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Characters the keyboard produces without text input: the control characters a Windows
// key translation gives for Backspace, Tab, Return and Escape, and Ctrl+letter.
int control_character(const SDL_KeyboardEvent& key) {
  if (key.keysym.mod & KMOD_ALT) return 0;  // Alt combinations are system keys, not characters
  switch (key.keysym.sym) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: break;
  }
  if ((key.keysym.mod & KMOD_CTRL) && key.keysym.sym >= SDLK_a && key.keysym.sym <= SDLK_z)
    return key.keysym.sym - SDLK_a + 1;
  return 0;
}

int button_index(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

// False for events the engine does not look at.
// The window an event belongs to; 0 for the application's own (quit, wake, devices).
std::uint32_t window_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

bool translate(const SDL_Event& e, WindowEvent& out) {
  out = WindowEvent{};
  out.window = window_of(e);
  if (e.type == watch.wake_event) {
    out.kind = WindowEvent::wake;
    return true;
  }
  switch (e.type) {
    case SDL_QUIT: out.kind = WindowEvent::close; return true;
    case SDL_SYSWMEVENT:
      if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 && e.syswm.msg->msg.x11.event.type == DestroyNotify)
        x_window_destroyed(e.syswm.msg->msg.x11.event.xdestroywindow.window);
      return false;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      out.kind = WindowEvent::render_reset;
      out.x = e.type == SDL_RENDER_DEVICE_RESET ? 1 : 0;
      return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.kind = WindowEvent::close; return true;
        case SDL_WINDOWEVENT_MOVED: out.kind = WindowEvent::moved; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: out.kind = WindowEvent::resized; break;
        case SDL_WINDOWEVENT_MINIMIZED: out.kind = WindowEvent::minimized; return true;
        case SDL_WINDOWEVENT_MAXIMIZED: out.kind = WindowEvent::maximized; return true;
        case SDL_WINDOWEVENT_RESTORED: out.kind = WindowEvent::restored; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = WindowEvent::focus_gained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = WindowEvent::focus_lost; return true;
        case SDL_WINDOWEVENT_EXPOSED: out.kind = WindowEvent::exposed; return true;
        default: return false;
      }
      out.x = e.window.data1;
      out.y = e.window.data2;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out.kind = e.type == SDL_KEYDOWN ? WindowEvent::key_down : WindowEvent::key_up;
      out.scancode = static_cast<int>(e.key.keysym.scancode);
      out.alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      out.repeat = e.key.repeat != 0;
      if (e.type == SDL_KEYDOWN)
        if (const int c = control_character(e.key)) out.bytes.assign(1, static_cast<char>(c));
      return true;
    case SDL_TEXTINPUT: {
      // Characters code page 932 cannot write are dropped, as a code-page window would get '?'.
      std::optional<std::string> bytes = utf8_to_cp932(e.text.text);
      if (!bytes || bytes->empty()) return false;
      out.kind = WindowEvent::text;
      out.bytes = std::move(*bytes);
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.button = button_index(e.button.button);
      if (out.button < 0) return false;
      out.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::mouse_down : WindowEvent::mouse_up;
      out.clicks = e.button.clicks;
      out.x = e.button.x;
      out.y = e.button.y;
      return true;
    case SDL_MOUSEWHEEL: {
      const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (notches == 0) return false;
      out.kind = WindowEvent::wheel;
      out.y = notches;
      return true;
    }
    default: return detail::translate_input_event(e, out);
  }
}

}  // namespace

bool start_video(std::string* error) {
  if (watch.video_started) return true;
  if (!open_window_system_libraries(error)) return false;
  // One-to-one presentation goes through the window surface; SDL's default would route it
  // through a GL texture, which costs milliseconds a frame in software.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL falls back to drivers that show nothing; those count only when asked for by name.
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  const bool any_driver = forced && *forced;
  if (!any_driver && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    if (error) *error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  // Before SDL's X11 start-up, which puts the handler it found back when it closes the
  // display (errors still in flight then are about a lost window too), and again after it:
  // SDL's own handler leaves full-screen modes and passes every error on to be fatal.
  XSetErrorHandler(on_x_error);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  XSetErrorHandler(on_x_error);
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!any_driver && (driver == "offscreen" || driver == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (error) *error = "no display could be opened";
    return false;
  }
  if (watch.wake_event == static_cast<Uint32>(-1)) watch.wake_event = SDL_RegisterEvents(1);
  watch.video_started = true;
  return true;
}

void stop_video() {
  if (!watch.video_started) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  watch.video_started = false;
}

std::optional<WindowSize> desktop_size() {
  SDL_Rect bounds;
  if (!watch.video_started || SDL_GetDisplayUsableBounds(0, &bounds) != 0) return std::nullopt;
  return WindowSize{bounds.w, bounds.h};
}

std::optional<WindowSize> display_size() {
  SDL_Rect bounds;
  if (!watch.video_started || SDL_GetDisplayBounds(0, &bounds) != 0) return std::nullopt;
  return WindowSize{bounds.w, bounds.h};
}

struct FrameWindow::Impl {
  SDL_Window* window = nullptr;
};

std::unique_ptr<FrameWindow> FrameWindow::create(const FrameWindowOptions& options, std::string* error) {
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), options.position.x, options.position.y, options.size.width,
                                        options.size.height, flags);
  if (!window) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<FrameWindow> frame(new FrameWindow());
  frame->impl_ = std::make_unique<Impl>();
  frame->impl_->window = window;
  if (options.minimum.width > 0 && options.minimum.height > 0)
    SDL_SetWindowMinimumSize(window, options.minimum.width, options.minimum.height);
  if (options.maximum.width > 0 && options.maximum.height > 0)
    SDL_SetWindowMaximumSize(window, options.maximum.width, options.maximum.height);
  watch_for_loss(window);
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  SDL_StartTextInput();
  return frame;
}

FrameWindow::FrameWindow() = default;

FrameWindow::~FrameWindow() {
  if (impl_ && impl_->window) {
    SDL_CaptureMouse(SDL_FALSE);
    SDL_DestroyWindow(impl_->window);
    // The errors about a lost window come back now, while our handler still ignores them,
    // rather than when SDL closes the display with Xlib's exiting handler in place.
    if (watch.watched == impl_->window && watch.x_display) XSync(watch.x_display, False);
    watch.watched = nullptr;
  }
  // Errors about the old window stay ignored until the next one is made.
}

std::uint32_t FrameWindow::id() const { return SDL_GetWindowID(impl_->window); }

void FrameWindow::set_title(const std::string& title) { SDL_SetWindowTitle(impl_->window, title.c_str()); }

WindowBorders FrameWindow::borders() const {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(impl_->window, &top, &left, &bottom, &right) != 0) return {};
  return {left, top, right, bottom};
}

WindowSize FrameWindow::client_size() const {
  WindowSize size;
  SDL_GetWindowSize(impl_->window, &size.width, &size.height);
  return size;
}

WindowPoint FrameWindow::position() const {
  WindowPoint point;
  SDL_GetWindowPosition(impl_->window, &point.x, &point.y);
  return point;
}

void FrameWindow::set_bounds(WindowPoint position, WindowSize size) {
  SDL_SetWindowPosition(impl_->window, position.x, position.y);
  SDL_SetWindowSize(impl_->window, size.width, size.height);
}

void FrameWindow::set_maximum_size(WindowSize size) { SDL_SetWindowMaximumSize(impl_->window, size.width, size.height); }

bool FrameWindow::set_full_screen(bool on, bool exclusive) {
  const Uint32 mode = on ? (exclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) : 0;
  if (SDL_SetWindowFullscreen(impl_->window, mode) != 0) return false;
  SDL_ShowWindow(impl_->window);
  SDL_RaiseWindow(impl_->window);
  return true;
}

void FrameWindow::restore() { SDL_RestoreWindow(impl_->window); }

void FrameWindow::restore_and_raise() {
  if (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(impl_->window);
  SDL_RaiseWindow(impl_->window);
}

bool FrameWindow::set_display_mode(WindowSize size) {
  SDL_DisplayMode wanted{}, closest{};
  wanted.w = size.width;
  wanted.h = size.height;
  if (!SDL_GetClosestDisplayMode(SDL_GetWindowDisplayIndex(impl_->window), &wanted, &closest)) return false;
  return SDL_SetWindowDisplayMode(impl_->window, &closest) == 0;
}

void* FrameWindow::native() const { return impl_->window; }

std::vector<WindowSize> display_modes() {
  std::vector<WindowSize> modes;
  if (!watch.video_started) return modes;
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back({mode.w, mode.h});
  }
  return modes;
}

void FrameWindow::capture_mouse(bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

// The loss is reported once, before any other event.
bool take_loss(WindowEvent& event) {
  if (!watch.window_lost.load() || watch.lost_reported) return false;
  watch.lost_reported = true;
  event = WindowEvent{};
  event.kind = WindowEvent::lost;
  return true;
}

bool wait_window_event(WindowEvent& event, int timeout_ms) {
  if (take_loss(event)) return true;
  SDL_Event e;
  while (SDL_WaitEventTimeout(&e, timeout_ms)) {
    if (take_loss(event)) return true;
    if (translate(e, event)) return true;
    timeout_ms = 0;  // something came: only take what is already queued from here on
  }
  return take_loss(event);
}

void wake_window_events() {
  if (!watch.video_started) return;
  SDL_Event e{};
  e.type = watch.wake_event;
  SDL_PushEvent(&e);
}

void discard_close_events() {
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_QUIT);
  SDL_Event events[64];
  // Window events other than close go back in order behind whatever is queued meanwhile.
  const int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < n; ++i)
    if (events[i].window.event != SDL_WINDOWEVENT_CLOSE) SDL_PushEvent(&events[i]);
}

}  // namespace vorane::platform
