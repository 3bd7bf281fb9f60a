// Joysticks and game controllers, mouse motion, the keyboard's lock state and the cursor over
// SDL2. A device the system maps as a game controller reads as one (left stick, buttons in a
// fixed order, the d-pad); any other joystick by its axes 0 and 1 and buttons 0–31. Devices
// are opened as they arrive and closed as they leave; their events come with the others.
#include "platform/sdl/library.h"

#include "platform/sdl/sdl.h"
#include "platform/sdl/state.h"

namespace vorane::platform {
namespace {

// This file's part of the window system state.
detail::InputDevices& devices = detail::g_sdl_state.input;

// A controller's buttons as the scripts number them: A, B, X, Y, the shoulders, back, start,
// the sticks, then the rest; -1 for the d-pad, which reads as the stick.
constexpr int kControllerButtons[SDL_CONTROLLER_BUTTON_MAX] = {
    0, 1, 2, 3,      // A, B, X, Y
    6, 10, 7,        // back, guide, start
    8, 9,            // left stick, right stick
    4, 5,            // left shoulder, right shoulder
    -1, -1, -1, -1,  // d-pad up, down, left, right
    11,              // misc 1
    12, 13, 14, 15,  // paddles
    16,              // touchpad
};

const detail::InputDevice* find(SDL_JoystickID instance) {
  const auto it = devices.open.find(instance);
  return it == devices.open.end() ? nullptr : &it->second;
}

bool open_device(int index, WindowEvent& out) {
  detail::InputDevice device;
  if (SDL_IsGameController(index)) {
    device.controller = SDL_GameControllerOpen(index);
    if (device.controller) device.joystick = SDL_GameControllerGetJoystick(device.controller);
  } else {
    device.joystick = SDL_JoystickOpen(index);
  }
  if (!device.joystick) return false;
  const SDL_JoystickID instance = SDL_JoystickInstanceID(device.joystick);
  if (devices.open.count(instance)) {  // reported twice: the open above only took a reference
    if (device.controller) SDL_GameControllerClose(device.controller);
    else SDL_JoystickClose(device.joystick);
    return false;
  }
  devices.open[instance] = device;
  out.kind = WindowEvent::joystick_added;
  out.device = instance;
  return true;
}

void close_device(const detail::InputDevice& device) {
  if (device.controller) SDL_GameControllerClose(device.controller);
  else SDL_JoystickClose(device.joystick);
}

bool close_device(SDL_JoystickID instance, WindowEvent& out) {
  const auto it = devices.open.find(instance);
  if (it == devices.open.end()) return false;
  close_device(it->second);
  devices.open.erase(it);
  out.kind = WindowEvent::joystick_removed;
  out.device = instance;
  return true;
}

// The d-pad's buttons held, as one direction per axis.
bool pad_event(detail::InputDevice& device, SDL_JoystickID instance, int button, bool down, WindowEvent& out) {
  const unsigned bit = 1u << button;
  device.pad = down ? device.pad | bit : device.pad & ~bit;
  auto held = [&](int b) { return (device.pad >> b) & 1u ? 1 : 0; };
  out.kind = WindowEvent::joystick_pad;
  out.device = instance;
  out.x = held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) - held(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  out.y = held(SDL_CONTROLLER_BUTTON_DPAD_DOWN) - held(SDL_CONTROLLER_BUTTON_DPAD_UP);
  return true;
}

bool button_event(SDL_JoystickID instance, int button, bool down, WindowEvent& out) {
  if (button < 0 || button >= 32) return false;
  out.kind = WindowEvent::joystick_button;
  out.device = instance;
  out.button = button;
  out.clicks = down ? 1 : 0;
  return true;
}

bool axis_event(SDL_JoystickID instance, int axis, int value, WindowEvent& out) {
  if (axis != 0 && axis != 1) return false;
  out.kind = WindowEvent::joystick_axis;
  out.device = instance;
  out.x = axis;
  out.y = value;
  return true;
}

}  // namespace

namespace detail {

bool translate_input_event(const SDL_Event& e, WindowEvent& out) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
      out.kind = WindowEvent::mouse_motion;
      out.x = e.motion.x;
      out.y = e.motion.y;
      out.dx = e.motion.xrel;
      out.dy = e.motion.yrel;
      if (devices.pending_warp && devices.pending_warp->x == out.x && devices.pending_warp->y == out.y) {
        out.warped = true;
        devices.pending_warp.reset();
      }
      return true;
    case SDL_JOYDEVICEADDED: return devices.started && open_device(e.jdevice.which, out);
    case SDL_JOYDEVICEREMOVED: return close_device(e.jdevice.which, out);
    case SDL_JOYAXISMOTION: {
      const InputDevice* d = find(e.jaxis.which);
      return d && !d->controller && axis_event(e.jaxis.which, e.jaxis.axis, e.jaxis.value, out);
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      const InputDevice* d = find(e.jbutton.which);
      return d && !d->controller && button_event(e.jbutton.which, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN, out);
    }
    case SDL_CONTROLLERAXISMOTION: {
      const InputDevice* d = find(e.caxis.which);
      if (!d || !d->controller) return false;
      const int axis = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY ? 1 : -1;
      return axis_event(e.caxis.which, axis, e.caxis.value, out);
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const auto it = devices.open.find(e.cbutton.which);
      if (it == devices.open.end() || !it->second.controller || e.cbutton.button >= SDL_CONTROLLER_BUTTON_MAX) return false;
      const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
      const int button = kControllerButtons[e.cbutton.button];
      if (button < 0) return pad_event(it->second, e.cbutton.which, e.cbutton.button, down, out);
      return button_event(e.cbutton.which, button, down, out);
    }
    default: return false;
  }
}

}  // namespace detail

bool start_input_devices() {
  if (devices.started) return true;
  if (!open_window_system_libraries()) return false;
  // The devices are read in the background too, as the scripts' devices always were.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) return false;
  devices.started = true;
  return true;
}

void stop_input_devices() {
  if (!devices.started) return;
  for (const auto& [instance, device] : devices.open) close_device(device);
  devices.open.clear();
  devices.pending_warp.reset();
  SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
  devices.started = false;
}

KeyLocks key_locks() {
  const SDL_Keymod mod = SDL_GetModState();
  return {(mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0, (mod & KMOD_SCROLL) != 0};
}

std::vector<int> held_keys() {
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  std::vector<int> held;
  for (int hid = 0; hid < count && hid < 256; ++hid)
    if (state[hid]) held.push_back(hid);
  return held;
}

void FrameWindow::show_cursor(bool arrow) { SDL_ShowCursor(arrow ? SDL_ENABLE : SDL_DISABLE); }

void FrameWindow::confine_cursor(const WindowRect* client) {
  SDL_Window* window = static_cast<SDL_Window*>(native());
  if (!client) {
    SDL_SetWindowMouseRect(window, nullptr);
    return;
  }
  const SDL_Rect rect{client->left, client->top, client->right - client->left, client->bottom - client->top};
  SDL_SetWindowMouseRect(window, &rect);
}

void FrameWindow::warp_cursor(WindowPoint client) {
  devices.pending_warp = client;
  SDL_WarpMouseInWindow(static_cast<SDL_Window*>(native()), client.x, client.y);
}

std::optional<WindowPoint> FrameWindow::pointer_outside() const {
  SDL_Window* window = static_cast<SDL_Window*>(native());
  if (SDL_GetMouseFocus() == window || (SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_CAPTURE)) return std::nullopt;
  WindowPoint global, origin;
  SDL_GetGlobalMouseState(&global.x, &global.y);
  SDL_GetWindowPosition(window, &origin.x, &origin.y);
  return WindowPoint{global.x - origin.x, global.y - origin.y};
}

}  // namespace vorane::platform
