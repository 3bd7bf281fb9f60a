// The arithmetic between the window and the logical screen, joystick axes and the point
// record's flags. Products are taken in 64 bits; quotients truncate toward zero, as the
// scripts' integer division does, and the results are clamped into 32 bits.
#include <algorithm>
#include <climits>

#include "input/input.h"

namespace vorane::input {
namespace {

// a × b / c + d with the quotient truncated toward zero; c is not 0.
std::int32_t scale(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) { return clamp_to_int32(a * b / c + d); }

}  // namespace

std::int32_t clamp_to_int32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

Point client_to_logical(Point client, const Presentation& shown, LogicalSize logical) {
  if (shown.width <= 0 || shown.height <= 0) return {-1, -1};
  return {scale(std::int64_t{client.x} - shown.x, logical.width, shown.width, 0),
          scale(std::int64_t{client.y} - shown.y, logical.height, shown.height, 0)};
}

Point logical_to_client(Point p, const Presentation& shown, LogicalSize logical) {
  if (logical.width <= 0 || logical.height <= 0) return {shown.x, shown.y};
  return {scale(p.x, shown.width, logical.width, shown.x), scale(p.y, shown.height, logical.height, shown.y)};
}

bool logical_clip_to_client(const Rect& r, const Presentation& shown, LogicalSize logical, Rect& client) {
  const Rect cut{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, logical.width), std::min(r.bottom, logical.height)};
  if (cut.left >= cut.right || cut.top >= cut.bottom) return false;
  const Point top_left = logical_to_client({cut.left, cut.top}, shown, logical);
  const Rect mapped{top_left.x, top_left.y, scale(cut.right, shown.width, logical.width, shown.x),
                    scale(cut.bottom, shown.height, logical.height, shown.y)};
  if (mapped.left >= mapped.right || mapped.top >= mapped.bottom) return false;
  client = mapped;
  return true;
}

std::int32_t joystick_axis(std::int32_t sdl_value) {
  constexpr std::int32_t kCentre = 32767, kQuarter = 16383;  // c = h, d = h / 2
  const std::int32_t pos = std::clamp(sdl_value, -32768, 32767) + 32768;
  if (pos < kCentre - kQuarter) return (pos + kQuarter - kCentre) * 1000 / kQuarter;
  if (pos > kCentre + kQuarter) return (pos - kCentre - kQuarter) * 1000 / kQuarter;
  return 0;
}

std::uint32_t point_flags(std::uint32_t buttons, const ClickCounters& now, const ClickCounters& snapshot) {
  std::uint32_t flags = buttons & 7u;
  for (int b = 0; b < 3; ++b) {
    if (now.presses[b] != snapshot.presses[b]) flags |= 1u << (16 + b);
    if (now.double_clicks[b] != snapshot.double_clicks[b]) flags |= 1u << (24 + b);
  }
  return flags;
}

}  // namespace vorane::input
