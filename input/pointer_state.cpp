// Buttons, click counters, the wheel total, relative motion and the per-thread snapshots.
#include <algorithm>

#include "input/input.h"

namespace vorane::input {
void PointerState::button_down(int button, int clicks) {
  if (button < 0 || button > 4) return;
  buttons_ |= 1u << button;
  if (button > 2) return;  // the counters are the left, right and middle buttons'
  ++counters_.presses[button];
  if (clicks > 0 && clicks % 2 == 0) ++counters_.double_clicks[button];
}

void PointerState::button_up(int button) {
  if (button >= 0 && button <= 4) buttons_ &= ~(1u << button);
}

void PointerState::wheel(std::int32_t notches) {
  const std::int64_t delta = std::int64_t{notches} * kWheelNotch;
  wheel_total_ += static_cast<std::uint32_t>(delta);
  mouse_dz_ += delta;
}

void PointerState::motion(std::int32_t dx, std::int32_t dy, bool counts) {
  if (!counts) return;
  mouse_dx_ += dx;
  mouse_dy_ += dy;
}

MouseReading PointerState::take_mouse(bool direct_input) {
  MouseReading r;
  if (direct_input) {
    r.dx = clamp_to_int32(mouse_dx_);
    r.dy = clamp_to_int32(mouse_dy_);
    r.dz = clamp_to_int32(mouse_dz_);
    r.buttons = buttons_ & 0xFu;
  } else {
    r.buttons = buttons_ & 0x7u;
  }
  mouse_dx_ = mouse_dy_ = mouse_dz_ = 0;
  return r;
}

PointReading PointerState::point(int slot, bool active, const Presentation& shown, LogicalSize logical) {
  // Code on no VM thread (slot -1), or any other slot number, shares the last snapshot.
  const int index = slot >= 0 && slot < kSnapshots - 1 ? slot : kSnapshots - 1;
  Snapshot& snapshot = snapshots_[static_cast<std::size_t>(index)];
  PointReading r{-1, -1, 0, 0};
  if (active) {
    const Point p = client_to_logical(position_, shown, logical);
    r = {p.x, p.y, static_cast<std::int32_t>(wheel_total_ - snapshot.wheel), point_flags(buttons_, counters_, snapshot.counters)};
  }
  snapshot = {counters_, wheel_total_};
  return r;
}

}  // namespace vorane::input
