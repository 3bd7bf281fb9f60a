// The frame window's geometry as pure arithmetic: where it opens and how big, the sizes it
// may take, and the fixed aspect ratio kept while it is dragged. Rounding is "add 0.5 and
// truncate", on doubles.
#include "shell/shell.h"

namespace vorane::shell {
namespace {

// Truncation after adding 0.5 rounds non-negative values half up, so 1387.5 becomes 1388.
int round_half_up(double value) { return static_cast<int>(value + 0.5); }

// Centres an extent in the screen when it lies wholly before the screen or starts past it.
int keep_on_screen(int start, int extent, int screen) {
  // For example, start -900 with extent 800 on a 1920 screen ends at -100, so it is recentred at
  // (1920 - 800) / 2 = 560.
  if (start + extent <= 0 || start >= screen) return (screen - extent) / 2;
  return start;
}

}  // namespace

FramePlacement place_frame(Settings& settings, platform::WindowSize desktop, platform::WindowBorders borders) {
  FramePlacement placement;
  const bool saved = settings.window_width != 0 && settings.window_height != 0;
  // A saved client size is reused only when all three settings allow it, clamped to between half
  // the logical size and the desktop: a saved width of 200 with width 640 becomes 320.
  if (saved && settings.restore_bounds && settings.resize && settings.direct3d) {
    placement.client.width = std::min(std::max(settings.window_width, settings.width / 2), desktop.width);
    placement.client.height = std::min(std::max(settings.window_height, settings.height / 2), desktop.height);
  } else {
    placement.client = {settings.width, settings.height};
    // Without a reused size, the saved size is replaced by the logical size; `saved` was taken
    // before this, so the position test below still sees the old values.
    settings.window_width = settings.width;
    settings.window_height = settings.height;
  }
  const int outer_width = placement.client.width + borders.left + borders.right;
  const int outer_height = placement.client.height + borders.top + borders.bottom;
  // The saved position is kept, unless it is off screen, even when the saved size was not reused.
  if (saved && settings.restore_bounds) {
    placement.position.x = keep_on_screen(settings.window_left, outer_width, desktop.width);
    placement.position.y = keep_on_screen(settings.window_top, outer_height, desktop.height);
  } else {
    placement.position = {(desktop.width - outer_width) / 2, (desktop.height - outer_height) / 2};
  }
  // Written back so the settings always hold where the frame actually opened.
  settings.window_left = placement.position.x;
  settings.window_top = placement.position.y;
  return placement;
}

platform::WindowSize minimum_frame_size(platform::WindowSize screen, platform::WindowSize border) {
  // Half the logical screen plus the borders, the same floor that keep_aspect_while_sizing snaps
  // to.
  return {border.width + screen.width / 2, border.height + screen.height / 2};
}

platform::WindowSize maximum_frame_size(platform::WindowSize screen, platform::WindowSize desktop,
                                        platform::WindowSize border) {
  const double m = static_cast<double>(screen.width) / screen.height;
  const int aw = desktop.width - border.width, ah = desktop.height - border.height;
  const double available = static_cast<double>(aw) / ah;
  // A screen narrower than the free desktop fills its height: 640x480 on 1920x1080 with 16x39
  // borders gives 16 + round(1041 * 4/3) = 1404 by 1080.
  if (m < available) return {border.width + round_half_up(ah * m), desktop.height};
  if (m > available) return {desktop.width, border.height + round_half_up(aw / m)};
  return desktop;
}

FrameRect keep_aspect_while_sizing(FrameRect rect, SizingEdge edge, platform::WindowSize screen,
                                   platform::WindowSize border) {
  const int c = rect.right - rect.left - border.width;
  const int d = rect.bottom - rect.top - border.height;
  // A client smaller than half the screen in either direction is set to exactly that minimum, with
  // no aspect correction.
  if (c < screen.width / 2 || d < screen.height / 2) {
    rect.right = rect.left + screen.width / 2 + border.width;
    rect.bottom = rect.top + screen.height / 2 + border.height;
    return rect;
  }
  const double m = static_cast<double>(screen.width) / screen.height;
  const int o = round_half_up(d * m) - c;  // width missing for the height
  const int p = round_half_up(c / m) - d;  // height missing for the width
  switch (edge) {
    case SizingEdge::none: break;
    // At a corner, a client too narrow for its height widens on the dragged side; otherwise the
    // height changes by p on the dragged side.
    case SizingEdge::top_left: o > 0 ? rect.left -= o : rect.top -= p; break;
    case SizingEdge::top_right: o > 0 ? rect.right += o : rect.top -= p; break;
    case SizingEdge::bottom_left: o > 0 ? rect.left -= o : rect.bottom += p; break;
    case SizingEdge::bottom_right: o > 0 ? rect.right += o : rect.bottom += p; break;
    case SizingEdge::left:
    // Side edges keep the width and fit the height: with a 640x480 screen, an 800x500 client gains
    // p = 600 - 500 = 100 rows.
    case SizingEdge::right: rect.bottom += p; break;
    case SizingEdge::top:
    case SizingEdge::bottom: rect.right += o; break;
  }
  return rect;
}

SizingEdge dragged_edge(const FrameRect& before, const FrameRect& after) {
  // When both left and right moved, only left counts; the same holds for top over bottom.
  const bool left = after.left != before.left, right = !left && after.right != before.right;
  const bool top = after.top != before.top, bottom = !top && after.bottom != before.bottom;
  if (top) return left ? SizingEdge::top_left : right ? SizingEdge::top_right : SizingEdge::top;
  if (bottom) return left ? SizingEdge::bottom_left : right ? SizingEdge::bottom_right : SizingEdge::bottom;
  return left ? SizingEdge::left : right ? SizingEdge::right : SizingEdge::none;
}

}  // namespace vorane::shell
