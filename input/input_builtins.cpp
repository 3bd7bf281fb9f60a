// The input built-ins: copies of the window thread's state taken under the input lock on the
// calling thread (no request per read), written to script memory after the lock is let go;
// the cursor moved and confined in logical coordinates. A record address not accessible for
// the whole record gives 0 with nothing written.
#include <algorithm>
#include <cstring>

#include "input/state.h"

namespace vorane::input {
namespace {

// This file's part of the input state: it reads the whole of it and writes the cursor.
detail::State& state = detail::g_state;

constexpr std::uint32_t kKeyboardBytes = 256;

struct JoystickRecord {
  std::int32_t x, y;
  std::uint32_t buttons;
};
struct MouseRecord {
  std::int32_t dx, dy, dz;
  std::uint32_t buttons;
};
struct PointRecord {
  std::int32_t x, y, wheel;
  std::uint32_t flags;
};
struct RectRecord {
  std::int32_t left, top, right, bottom;
};
static_assert(sizeof(JoystickRecord) == 12 && sizeof(MouseRecord) == 16 && sizeof(PointRecord) == 16 &&
              sizeof(RectRecord) == 16);

template <typename Record>
std::uint32_t write_record(std::uint32_t address, const Record& record, bool read) {
  vm::write_bytes(address, &record, sizeof record);
  return read ? 1 : 0;
}

// The record goes straight into script memory, under the lock.
std::uint32_t read_keyboard(std::uint32_t address) {
  if (!vm::accessible(address, kKeyboardBytes)) return 0;
  std::uint8_t* out = vm::ptr<std::uint8_t>(address);
  if (!active()) {
    std::memset(out, 0, kKeyboardBytes);
    return 0;
  }
  std::lock_guard lock(state.mutex);
  const std::array<std::uint8_t, 256>& record = state.keyboard.record(state.options.direct_input);
  std::memcpy(out, record.data(), kKeyboardBytes);
  return 1;
}

std::uint32_t read_joystick(std::int32_t n, std::uint32_t address) {
  if (!vm::accessible(address, sizeof(JoystickRecord))) return 0;
  std::optional<JoystickReading> reading;
  if (active()) {
    std::lock_guard lock(state.mutex);
    reading = state.joysticks.read(n);
  }
  const JoystickReading r = reading.value_or(JoystickReading{});
  return write_record(address, JoystickRecord{r.x, r.y, r.buttons}, reading.has_value());
}

std::uint32_t read_mouse(std::uint32_t address) {
  if (!vm::accessible(address, sizeof(MouseRecord))) return 0;
  MouseReading r;
  const bool read = active();
  if (read) {
    std::lock_guard lock(state.mutex);
    r = state.pointer.take_mouse(state.options.direct_input);
  }
  return write_record(address, MouseRecord{r.dx, r.dy, r.dz, r.buttons}, read);
}

// The nearest client point inside a clip, right and bottom exclusive.
Point confined(Point p, const Rect& clip) {
  return {std::clamp(p.x, clip.left, std::max(clip.left, clip.right - 1)),
          std::clamp(p.y, clip.top, std::max(clip.top, clip.bottom - 1))};
}

}  // namespace

std::uint32_t bi_getkey(vm::Args args) { return read_keyboard(args.u(0)); }
std::uint32_t bi_getjoy(vm::Args args) { return read_joystick(args.i(0), args.u(1)); }
std::uint32_t bi_getmouse(vm::Args args) { return read_mouse(args.u(0)); }

// Stores the calling thread's snapshot on every call, with or without a record (inactive too),
// except when the record cannot be written.
std::uint32_t bi_getpoint(vm::Args args) {
  const std::uint32_t address = args.u(0);
  if (address != 0 && !vm::accessible(address, sizeof(PointRecord))) return 0;
  PointReading r;
  {
    std::lock_guard lock(state.mutex);
    r = state.pointer.point(vm::own_slot(), active(), state.shown, state.options.logical);
  }
  if (address != 0) write_record(address, PointRecord{r.x, r.y, r.wheel, r.flags}, true);
  return 1;
}

std::uint32_t bi_cur_set(vm::Args args) {
  const std::uint32_t choice = args.u(0);
  if (choice > 1) return 0;
  void (*show)() = nullptr;
  {
    std::lock_guard lock(state.mutex);
    state.arrow = choice == 1;
    show = state.layer.show;
  }
  if (show) show();
  return 1;
}

// Confines the cursor to the rectangle's part of the logical screen (none: frees it) and
// brings an outside cursor to the nearest point inside.
std::uint32_t bi_cur_clip(vm::Args args) {
  const std::uint32_t address = args.u(0);
  std::optional<Rect> logical;
  if (address != 0) {
    RectRecord r;
    if (!vm::read_bytes(address, &r, sizeof r)) return 0;
    logical = Rect{r.left, r.top, r.right, r.bottom};
  }
  std::optional<Rect> client;
  std::optional<Point> moved_to;
  CursorLayer layer;
  {
    std::lock_guard lock(state.mutex);
    state.clip = logical;
    client = detail::client_clip(state);
    if (!client) state.clip.reset();  // nothing of it on the screen: freed
    const Point at = state.pointer.position();
    if (client && (at.x < client->left || at.x >= client->right || at.y < client->top || at.y >= client->bottom)) {
      moved_to = confined(at, *client);
      state.pointer.set_position(*moved_to);
    }
    layer = state.layer;
  }
  if (layer.confine) layer.confine();
  if (moved_to && layer.warp) layer.warp(*moved_to);
  return 1;
}

// Moves the cursor to a logical point, kept inside an active clip as the system keeps a set
// position; the next getpoint sees it even before the window system reports the move.
std::uint32_t bi_cur_setpos(vm::Args args) {
  Point client;
  void (*warp)(Point) = nullptr;
  {
    std::lock_guard lock(state.mutex);
    client = logical_to_client({args.i(0), args.i(1)}, state.shown, state.options.logical);
    if (const std::optional<Rect> clip = detail::client_clip(state)) client = confined(client, *clip);
    state.pointer.set_position(client);
    warp = state.layer.warp;
  }
  if (warp) warp(client);
  return 1;
}

const vm::WindowRequest kInputRequests[3] = {
    {1214, [](std::uint32_t buffer, std::uint32_t) { return read_keyboard(buffer); }},
    {1215, [](std::uint32_t n, std::uint32_t record) { return read_joystick(static_cast<std::int32_t>(n), record); }},
    {1216, [](std::uint32_t, std::uint32_t record) { return read_mouse(record); }},
};

}  // namespace vorane::input
