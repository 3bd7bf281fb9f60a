// The viewport of the picture in the window's client area.
#include <algorithm>

#include "display/display.h"

namespace vorane::display {

Viewport viewport(bool full_screen, bool fixed_aspect_ratio, Size client, Size desktop, Size logical) {
  if (!full_screen || !fixed_aspect_ratio || logical.height <= 0 || desktop.height <= 0)
    return {0, 0, client.width, client.height};
  const float m = static_cast<float>(logical.width) / static_cast<float>(logical.height);
  const float t = static_cast<float>(desktop.width) / static_cast<float>(desktop.height);
  int width = desktop.width, height = desktop.height;
  // With a 1280×720 logical screen on a 1280×1024 desktop, m is about 1.778 and t is 1.25, so the
  // height is cut: 1280 / 1.778 + 0.5 truncates to 720, which gives {0, 152, 1280, 720}. Equal
  // ratios keep the whole desktop.
  if (m < t) width = static_cast<int>(static_cast<float>(desktop.height) * m + 0.5f);
  else if (m > t) height = static_cast<int>(static_cast<float>(desktop.width) / m + 0.5f);
  return {(desktop.width - width) / 2, (desktop.height - height) / 2, width, height};
}

Viewport scaled_viewport(Scaling scaling, Viewport fitted, Size area, Size logical) {
  if (scaling != Scaling::integer || logical.width <= 0 || logical.height <= 0) return fitted;
  // k is the largest whole multiple that fits both sides: a 1920×1080 area with a 640×480 logical
  // screen gives min(3, 2) = 2, so the result is {320, 60, 1280, 960}.
  const int k = std::min(area.width / logical.width, area.height / logical.height);
  if (k < 1) return fitted;
  const int width = k * logical.width, height = k * logical.height;
  return {(area.width - width) / 2, (area.height - height) / 2, width, height};
}

Viewport rescale(Viewport v, Size from, Size to) {
  if (from.width <= 0 || from.height <= 0 || (from.width == to.width && from.height == to.height)) return v;
  // The 64-bit products keep value × size from overflowing. Edges are scaled rather than widths,
  // so from 100 to 150 a rectangle at x 1 of width 1 spans 1 to 3, and its neighbour at x 2 starts
  // at 3.
  const auto x = [&](int value) { return static_cast<int>(std::int64_t{value} * to.width / from.width); };
  const auto y = [&](int value) { return static_cast<int>(std::int64_t{value} * to.height / from.height); };
  const int left = x(v.x), top = y(v.y);
  return {left, top, x(v.x + v.width) - left, y(v.y + v.height) - top};
}

}  // namespace vorane::display

namespace vorane::display {

std::optional<Size> choose_full_screen_mode(const std::vector<Size>& modes, Size logical) {
  std::optional<Size> chosen;
  for (const Size& mode : modes) {
    if (mode.width < logical.width || mode.height < logical.height) continue;
    // Only a mode smaller on both sides replaces the choice: from 1920×1080, 1280×1024 and
    // 1280×720 for a 1280×720 screen, the result is 1280×1024. When no mode fits, the result stays
    // empty.
    if (!chosen || (mode.height < chosen->height && mode.width < chosen->width)) chosen = mode;
  }
  return chosen;
}

}  // namespace vorane::display
