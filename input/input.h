// input — what scripts poll: the keyboard state, joysticks, relative mouse motion, the cursor
// on the logical screen with the clicks and wheel since a thread last asked, and the system
// cursor shown, confined and moved in logical coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "vm/vm.h"

namespace vorane::input {

// ---- mapping.cpp: logical screen and window, joystick axes, point flags -------------------
// A 64-bit intermediate back in 32 bits, clamped.
std::int32_t clamp_to_int32(std::int64_t v);
// Where the logical screen is shown in the window's client area (the presenter's rectangle).
struct Presentation {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};
struct LogicalSize {
  std::int32_t width = 0, height = 0;
};
struct Point {
  std::int32_t x = 0, y = 0;
};
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A client point on the logical screen: (c - p) × logical / presented, 64-bit, truncated
// toward zero and clamped to 32 bits. An empty presentation (a minimised window) gives
// (-1, -1).
Point client_to_logical(Point client, const Presentation& shown, LogicalSize logical);
// A logical point in client coordinates: x × presented / logical + p (the same arithmetic);
// the presentation's origin for an empty logical screen.
Point logical_to_client(Point logical_point, const Presentation& shown, LogicalSize logical);
// The client rectangle that confines the cursor to a logical rectangle: the rectangle is cut to
// the logical screen, its left and top mapped as points, its right and bottom by the same
// arithmetic (right and bottom stay exclusive). False, leaving `client` alone, when nothing of
// it is on the screen or it covers no client pixel (the cursor is then freed).
bool logical_clip_to_client(const Rect& logical_rect, const Presentation& shown, LogicalSize logical, Rect& client);

// A joystick axis as SDL reports it (-32768..32767) on the scripts' scale -1000..1000, by the
// multimedia joystick arithmetic on pos = value + 32768 with centre and half-range 32767 and
// d = 16383: the middle half reads 0, the outer quarters rise linearly to ±1000.
std::int32_t joystick_axis(std::int32_t sdl_value);

// The point record's flags: bits 0–2 the buttons held; bits 16–18 the left, right and middle
// press counters changed since the thread's snapshot; bits 24–26 the double-click counters.
struct ClickCounters {
  std::uint32_t presses[3] = {};
  std::uint32_t double_clicks[3] = {};
};
std::uint32_t point_flags(std::uint32_t buttons, const ClickCounters& now, const ClickCounters& snapshot);

// ---- key_codes.cpp: the two key code sets (key_codes.def) -----------------------------------
// Keys are USB HID usage ids below 256, as the window system reports them.
constexpr int kKeyUsages = 256;
// The DirectInput key code of a key; 0 when it has none.
std::uint8_t direct_input_code(int hid);
// The virtual-key code of a key; keypad digits and the decimal point follow Num Lock (off: the
// navigation keys they carry, 5 being VK_CLEAR). 0 when it has none.
std::uint8_t virtual_key_code(int hid, bool num_lock);
// The side-less virtual key a sided modifier also holds down (VK_SHIFT 0x10, VK_CONTROL 0x11,
// VK_MENU 0x12); 0 for every other key.
std::uint8_t generic_modifier(int hid);

// ---- keyboard_state.cpp: the keys and buttons held, as the scripts' 256-byte record ------------
// Kept by the window thread from the events it handles. In the record a byte has bit 7 set
// while its key is down; with virtual keys bit 0 is the key's toggle, flipped on every press
// that is not a repeat, and a sided modifier also holds its side-less key down.
class KeyboardState {
 public:
  static constexpr int kButtons = 5;  // left, right, middle, X1, X2

  void press(int hid, bool repeat);
  void release(int hid);
  // Mouse buttons are keys too in the virtual-key record: 1, 2, 4, 5, 6.
  void set_button(int button, bool down);
  // Focus lost: every key and button up; toggles stay.
  void release_all();
  // The lock keys' toggles from the system's lock state (at start and when focus returns).
  void seed_locks(bool caps_lock, bool num_lock, bool scroll_lock);
  bool num_lock() const;
  // The record: DirectInput codes when `direct_input`, virtual keys otherwise. Both are kept
  // up to date as keys change, so a read is one copy.
  const std::array<std::uint8_t, 256>& record(bool direct_input) const { return direct_input ? dik_record_ : vk_record_; }

 private:
  void rebuild();

  std::array<bool, kKeyUsages> held_{};
  std::array<std::uint8_t, kKeyUsages> held_vk_{};  // the virtual key each held key went down as
  std::array<std::uint8_t, 256> toggles_{};          // bit 0 per virtual key
  std::array<bool, kButtons> buttons_{};
  std::array<std::uint8_t, 256> dik_record_{};
  std::array<std::uint8_t, 256> vk_record_{};
};

// ---- joysticks.cpp: the four joystick slots ----------------------------------------------------
// Devices by the window system's instance id. An arriving device takes the lowest free slot; a
// removed one frees it, so a later read sees an empty slot, never stale values.
struct JoystickReading {
  std::int32_t x = 0, y = 0;   // -1000..1000
  std::uint32_t buttons = 0;   // bit n: button n held
};
class JoystickSlots {
 public:
  static constexpr int kSlots = 4;
  static constexpr int kButtons = 32;

  // The slot the device takes; -1 when all four are taken (it is then ignored).
  int attach(std::int32_t instance);
  void detach(std::int32_t instance);
  void detach_all();
  // Events of devices that hold no slot are ignored. Axes 0 (x) and 1 (y) as the window
  // system reports them, -32768..32767; buttons 0–31.
  void set_axis(std::int32_t instance, int axis, std::int32_t value);
  void set_button(std::int32_t instance, int button, bool down);
  // A controller's d-pad: -1, 0 or 1 per direction, read as full deflection while the stick
  // rests.
  void set_pad(std::int32_t instance, int dx, int dy);
  // Slot n's reading; nullopt for n outside 0..3 or an empty slot.
  std::optional<JoystickReading> read(int n) const;

 private:
  struct Slot {
    bool used = false;
    std::int32_t instance = 0;
    std::int32_t axes[2] = {};
    int pad[2] = {};
    std::uint32_t buttons = 0;
  };
  Slot* find(std::int32_t instance);
  std::array<Slot, kSlots> slots_{};
};

// ---- pointer_state.cpp: buttons, clicks, wheel and motion for getmouse and getpoint --------------
// Kept by the window thread from the events it handles; the reading built-ins take what they
// need under the owner's lock. A down whose click count is even is a double click: it counts
// as a press and as a double click, as the system's double-click message does.
struct MouseReading {
  std::int32_t dx = 0, dy = 0, dz = 0;
  std::uint32_t buttons = 0;  // bits 0–3: left, right, middle, X1
};
struct PointReading {
  std::int32_t x = 0, y = 0, wheel = 0;
  std::uint32_t flags = 0;
};
class PointerState {
 public:
  static constexpr int kSnapshots = 33;  // one per VM thread slot, and one for other threads
  static constexpr std::int32_t kWheelNotch = 120;

  void button_down(int button, int clicks);  // buttons 0–4: left, right, middle, X1, X2
  void button_up(int button);
  void wheel(std::int32_t notches);
  void release_buttons() { buttons_ = 0; }  // focus lost: no up will come
  // Relative motion; `counts` is false for the engine's own warps and while inactive.
  void motion(std::int32_t dx, std::int32_t dy, bool counts);
  void set_position(Point client) { position_ = client; }
  Point position() const { return position_; }
  std::uint32_t buttons() const { return buttons_; }

  // getmouse: the motion and wheel summed since the last read (then cleared) with the buttons;
  // the Windows back end reads no motion and three buttons.
  MouseReading take_mouse(bool direct_input);
  // getpoint for snapshot `slot` (a VM thread slot, or kSnapshots - 1): the record, and the
  // counters kept as that slot's snapshot whether or not a record is wanted. Inactive: (-1, -1,
  // 0, 0); an empty presentation: x = y = -1 with the wheel and flags as usual.
  PointReading point(int slot, bool active, const Presentation& shown, LogicalSize logical);

 private:
  struct Snapshot {
    ClickCounters counters;
    std::uint32_t wheel = 0;
  };
  ClickCounters counters_;
  std::uint32_t wheel_total_ = 0;  // wraps, as a 32-bit total does
  std::uint32_t buttons_ = 0;      // bits 0–4
  Point position_;
  std::int64_t mouse_dx_ = 0, mouse_dy_ = 0, mouse_dz_ = 0;
  std::array<Snapshot, kSnapshots> snapshots_{};
};

// ---- devices.cpp: what the window thread keeps from the window system's events ---------------
// One state per process under one lock: the window thread writes it as events arrive (pushed
// events count like real ones), the reading built-ins copy what they need on their own thread.
// Without a window nothing is ever held and the cursor is virtual: positions are only kept.
struct InputOptions {
  bool direct_input = false;  // the DirectInput setting: DIK key codes and relative motion
  LogicalSize logical;
};
// What the window system does for the cursor; null members do nothing (the virtual cursor).
// `show` may post: the window applies cursor_arrow() when it comes round. `confine` applies
// client_clip() and `warp` moves the cursor, both done when they return (they run on the
// window thread or wait for it).
struct CursorLayer {
  void (*show)() = nullptr;
  void (*confine)() = nullptr;
  void (*warp)(Point client) = nullptr;
};
// A run's start: nothing held, no joysticks, input active, the arrow cursor at (0, 0),
// unconfined, presented over the whole logical screen; the getpoint snapshots start at zero.
void start(const InputOptions& options);
void set_cursor_layer(const CursorLayer& layer);

// The input-active flag: 1 while the application is active and no close question is shown.
bool active();
void set_active(bool on);

// Events, on the window thread. Keys are HID usages; buttons 0–4 left, right, middle, X1, X2.
void key_down(int hid, bool repeat);
void key_up(int hid);
// Focus lost releases every key and button (the counters stay); focus gained re-seeds the lock toggles and the
// keys the system says are down.
struct LockKeys {
  bool caps = false, num = false, scroll = false;
};
void focus_lost();
void focus_gained(LockKeys locks, std::span<const int> held_keys);
void mouse_button(int button, bool down, int clicks);
std::uint32_t held_buttons();  // bits 0–4
// The cursor in client coordinates; dx, dy the relative motion, not counted for the engine's
// own warps or while input is inactive.
void mouse_moved(Point client, std::int32_t dx, std::int32_t dy, bool warped);
void pointer_at(Point client);
void mouse_wheel(std::int32_t notches);
void joystick_added(std::int32_t instance);
void joystick_removed(std::int32_t instance);
void joystick_axis(std::int32_t instance, int axis, std::int32_t value);
void joystick_button(std::int32_t instance, int button, bool down);
void joystick_pad(std::int32_t instance, int dx, int dy);
// Where the logical screen is shown now; an active cursor clip follows it.
void set_presentation(const Presentation& shown);
// The cursor cur_set chose: the arrow (true) or none over the client area.
bool cursor_arrow();
// cur_clip's rectangle in client coordinates for the presentation now; none while free.
std::optional<Rect> client_clip();

// ---- input_builtins.cpp: the seven built-ins and requests 1214–1216 ----------------------------
std::uint32_t bi_getkey(vm::Args args);
std::uint32_t bi_getjoy(vm::Args args);
std::uint32_t bi_getmouse(vm::Args args);
std::uint32_t bi_getpoint(vm::Args args);
std::uint32_t bi_cur_set(vm::Args args);
std::uint32_t bi_cur_clip(vm::Args args);
std::uint32_t bi_cur_setpos(vm::Args args);
// The keyboard, joystick and mouse reads as main-thread requests (buffer and 256; number and
// record; 0 and record): the same reads as the built-ins.
extern const vm::WindowRequest kInputRequests[3];

}  // namespace vorane::input
