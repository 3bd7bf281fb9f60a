// The "Debug Output" window: the debug list drawn by the engine in a window of its own, laid
// out from the dialog's units in its font (ＭＳ Ｐゴシック 9 pt): a list box with scroll bars
// and the buttons "クリア(&C)" and "閉じる(&X)". It lives on the window thread; log_out only
// adds to the list and wakes the loop once, and each loop turn brings the window up to date
// (coalescing any number of lines into one repaint of the visible ones).
#include <algorithm>

#include "graphics/graphics.h"
#include "shell/shell.h"
#include "text/text.h"

namespace vorane::shell {
namespace {

constexpr std::uint32_t kFace = 0xF0F0F0, kWhite = 0xFFFFFF, kBorder = 0x828790, kText = 0x000000;
constexpr std::uint32_t kButtonFace = 0xE1E1E1, kButtonBorder = 0xADADAD, kTrack = 0xE8E8E8, kThumb = 0xC2C3C9,
                        kArrow = 0x606060;
constexpr int kScrollBar = 17;     // pixels across a scroll bar
constexpr int kMinimumThumb = 8;   // pixels
constexpr int kWheelLines = 3;     // lines a wheel notch scrolls
constexpr int kExtentMargin = 5;   // the list's horizontal extent: the widest line + 5 pixels
constexpr int kScancodeC = 6, kScancodeX = 27, kScancodeF8 = platform::kScancodeF8;
constexpr int kScancodeHome = 74, kScancodePageUp = 75, kScancodeEnd = 77, kScancodePageDown = 78,
              kScancodeDown = 81, kScancodeUp = 82;
constexpr char kCaption[] = "Debug Output";
// The buttons' labels with their mnemonics: クリア(&C), 閉じる(&X) in code page 932.
constexpr char kClearLabel[] = "\x83\x4e\x83\x8a\x83\x41(&C)";
constexpr char kCloseLabel[] = "\x95\xc2\x82\xb6\x82\xe9(&X)";

// Rectangles are half-open: a point on `right` or `bottom` is outside. An empty rectangle (right
// equal to left) contains no point, so absent scroll bars never catch a click.
bool inside(const graphics::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

// Rebuilt on every call from the fixed dialog rectangles and the current `size_` and `widest_`;
// `inner` is the list less its 1-pixel border and any scroll bars.
struct DebugWindow::Layout {
  graphics::Rect client, list, inner, clear_button, close_button;
  graphics::Rect vertical, horizontal;  // the scroll bars, empty when not needed
  int line_height = 0, rows = 0;
};

// Returns nullptr when the dialog font did not load or the tool window could not be made. The
// window starts hidden; `update` shows it once the shared flag asks for it.
std::unique_ptr<DebugWindow> DebugWindow::create(const platform::FrameWindow& owner) {
  std::unique_ptr<DebugWindow> w(new DebugWindow());
  if (!w->font_.ok()) return nullptr;
  // Dialog units: a quarter of the average letter width across, an eighth of the cell down.
  const int bx = std::max(1, w->font_.average_width()), by = std::max(1, w->font_.line_height());
  // Each edge is scaled from its own dialog-unit coordinate, multiplying before dividing. For
  // example, with average width 6 and line height 12, du(5, 5, 187, 97) gives {7, 7, 288, 153}.
  const auto du = [&](int x, int y, int width, int height) {
    return graphics::Rect{x * bx / 4, y * by / 8, (x + width) * bx / 4, (y + height) * by / 8};
  };
  w->client_ = du(0, 0, 198, 130);
  w->list_ = du(5, 5, 187, 97);
  w->clear_button_ = du(102, 108, 40, 15);
  w->close_button_ = du(150, 108, 40, 15);
  // The canvas covers exactly the client area; `paint` redraws all of it and presents it whole.
  w->canvas_ = std::make_unique<graphics::HostPlane>(w->client_.right, w->client_.bottom);
  std::string why;
  w->window_ = platform::ToolWindow::create(
      {.title = kCaption, .size = {w->client_.right, w->client_.bottom}, .shown = false, .owner = &owner}, &why);
  if (!w->window_) return nullptr;
  return w;
}

DebugWindow::DebugWindow() : font_(text::dialog_font_definition()) {}
DebugWindow::~DebugWindow() = default;

std::uint32_t DebugWindow::id() const { return window_->id(); }

// `follow_list` and `scroll_to` call this, and `handle` calls it once per event, so bars appear or
// vanish as soon as the line count or the widest line changes.
DebugWindow::Layout DebugWindow::layout() const {
  Layout l;
  l.client = client_;
  l.list = list_;
  l.clear_button = clear_button_;
  l.close_button = close_button_;
  l.line_height = std::max(1, font_.line_height());
  l.inner = {list_.left + 1, list_.top + 1, list_.right - 1, list_.bottom - 1};
  // A bar appears when its direction overflows; the other bar's room counts once it is there.
  const int inner_width = l.inner.right - l.inner.left, inner_height = l.inner.bottom - l.inner.top;
  // Held in 64 bits so the line count times the line height cannot overflow an int.
  const std::int64_t lines = static_cast<std::int64_t>(size_), extent = widest_ + kExtentMargin;
  // Example: inner 300 x 150, line height 12, 12 lines (144 pixels) and extent 310. Only the
  // horizontal bar is needed at first; the recheck against 150 - 17 = 133 then brings in the
  // vertical bar too.
  bool vertical = lines * l.line_height > inner_height, horizontal = extent > inner_width;
  if (vertical && !horizontal) horizontal = extent > inner_width - kScrollBar;
  if (horizontal && !vertical) vertical = lines * l.line_height > inner_height - kScrollBar;
  if (vertical) {
    // With both bars present, the vertical one stops short of the bottom. This leaves the corner
    // square that `paint` fills with the face colour.
    l.vertical = {l.inner.right - kScrollBar, l.inner.top, l.inner.right, l.inner.bottom - (horizontal ? kScrollBar : 0)};
    l.inner.right -= kScrollBar;
  }
  if (horizontal) {
    l.horizontal = {l.inner.left, l.inner.bottom - kScrollBar, l.inner.right, l.inner.bottom};
    l.inner.bottom -= kScrollBar;
  }
  // Only whole rows count and there is at least one. `paint` asks for rows + 1 lines so a partly
  // visible last row is still drawn.
  l.rows = std::max(1, (l.inner.bottom - l.inner.top) / l.line_height);
  return l;
}

// The top line that shows the newest line at the bottom; for example, 50 lines in 10 rows gives
// 40.
int DebugWindow::last_top(const Layout& l) const { return std::max(0, static_cast<int>(size_) - l.rows); }
int DebugWindow::last_left(const Layout& l) const {
  return std::max(0, widest_ + kExtentMargin - (l.inner.right - l.inner.left));
}

// Both offsets are clamped to their ranges, and the window is marked dirty only when one actually
// moves. Painting waits for `update`.
void DebugWindow::scroll_to(int top, int left) {
  const Layout l = layout();
  top = std::clamp(top, 0, last_top(l));
  left = std::clamp(left, 0, last_left(l));
  if (top == top_ && left == left_) return;
  top_ = top, left_ = left;
  dirty_ = true;
}

void DebugWindow::follow_list() {
  // The counters first; lines added since the last turn are measured (the widest so far sets
  // the horizontal extent) and the list scrolls to its newest line.
  DebugLogView view = debug_log_view(0, 0);
  // A changed clear count, or an append count that went backwards (the list replaced by
  // `configure_debug_log`), means the drawn lines are stale. The width and scroll are then
  // measured again from scratch.
  if (view.clears != seen_clears_ || view.appended < seen_appended_) {
    seen_clears_ = view.clears;
    // Every line still kept becomes fresh again. For example, appended 120 with 100 lines kept
    // sets the mark to 20, so all 100 are measured below.
    seen_appended_ = view.appended - std::min<std::uint64_t>(view.appended, view.size);
    widest_ = 0, top_ = 0, left_ = 0;
    dirty_ = true;
  }
  size_ = view.size;
  if (view.appended != seen_appended_) {
    // Capped at the kept count because older lines fall off the front of the list. Reading the
    // view also clears the wake flag, so the next `log_out` wakes the loop again.
    const std::size_t fresh = static_cast<std::size_t>(std::min<std::uint64_t>(view.appended - seen_appended_, view.size));
    for (const std::string& line : debug_log_view(view.size - fresh, fresh).lines) widest_ = std::max(widest_, font_.width(line));
    seen_appended_ = view.appended;
    // Computed after `size_` and `widest_` change, because new bars can reduce the rows and so
    // move the last top.
    top_ = last_top(layout());
    dirty_ = true;
  }
}

// The window's visibility follows the shared flag, which F8, the close box and the Close button
// change. It repaints only when something marked it dirty.
void DebugWindow::update() {
  const bool wanted = debug_dialog_shown();
  if (wanted != window_->shown()) {
    window_->show(wanted);
    dirty_ = true;
  }
  if (!wanted) return;
  follow_list();
  if (dirty_) paint();
}

void DebugWindow::fill(const graphics::Rect& r, std::uint32_t rgb) { graphics::solid_fill(canvas_->plane(), r, rgb); }

// A 1-pixel outline drawn inside `r`.
void DebugWindow::frame_rect(const graphics::Rect& r, std::uint32_t rgb) {
  fill({r.left, r.top, r.right, r.top + 1}, rgb);
  fill({r.left, r.bottom - 1, r.right, r.bottom}, rgb);
  fill({r.left, r.top, r.left + 1, r.bottom}, rgb);
  fill({r.right - 1, r.top, r.right, r.bottom}, rgb);
}

void DebugWindow::paint_button(const graphics::Rect& r, std::string_view label) {
  fill(r, kButtonFace);
  frame_rect(r, kButtonBorder);
  // "&C" shows as an underlined C.
  const std::size_t amp = label.find('&');
  std::string shown(label);
  int underline_from = 0, underline_width = 0;
  // A trailing '&' with nothing after it is drawn as typed, with no underline. Otherwise the '&'
  // is removed and the next byte is underlined on the bottom pixel row of the text cell.
  if (amp != std::string_view::npos && amp + 1 < label.size()) {
    shown.erase(amp, 1);
    underline_from = font_.width(shown.substr(0, amp));
    underline_width = font_.width(shown.substr(amp, 1));
  }
  const int width = font_.width(shown), height = font_.line_height();
  // Centred with integer halves, so an odd leftover pixel goes to the right or bottom.
  const int x = (r.left + r.right - width) / 2, y = (r.top + r.bottom - height) / 2;
  font_.draw(canvas_->plane(), x, y, kText, shown);
  if (underline_width > 0) fill({x + underline_from, y + height - 1, x + underline_from + underline_width, y + height}, kText);
}

// A scroll bar: arrow boxes at both ends, the track, the thumb at `position` of `range`.
void DebugWindow::paint_bar(const graphics::Rect& bar, bool vertical, int position, int range, int page) {
  fill(bar, kTrack);
  const Bar b = bar_parts(bar, vertical, position, range, page);
  for (const graphics::Rect& arrow : {b.less, b.more}) {
    fill(arrow, kFace);
    frame_rect(arrow, kButtonBorder);
  }
  // Small triangles pointing away from the track.
  const int side = std::min(b.less.right - b.less.left, b.less.bottom - b.less.top);
  for (int k = 0; k < side / 4; ++k) {
    const int c = side / 2, spread = k;
    if (vertical) {
      fill({b.less.left + c - spread, b.less.top + side / 3 + k, b.less.left + c + spread + 1, b.less.top + side / 3 + k + 1}, kArrow);
      fill({b.more.left + c - spread, b.more.bottom - side / 3 - k - 1, b.more.left + c + spread + 1, b.more.bottom - side / 3 - k}, kArrow);
    } else {
      fill({b.less.left + side / 3 + k, b.less.top + c - spread, b.less.left + side / 3 + k + 1, b.less.top + c + spread + 1}, kArrow);
      fill({b.more.right - side / 3 - k - 1, b.more.top + c - spread, b.more.right - side / 3 - k, b.more.top + c + spread + 1}, kArrow);
    }
  }
  // With nothing to scroll, the thumb is not drawn and the track shows bare.
  if (range > 0) fill(b.thumb, kThumb);
}

// `paint_bar` and the mouse handling both use this, so clicks hit exactly what was drawn. Example:
// length 200, arrows 17 each, track 166; range 40 and page 10 give a 33-pixel thumb, and position
// 20 starts it at 17 + 133 * 20 / 40 = 83.
DebugWindow::Bar DebugWindow::bar_parts(const graphics::Rect& bar, bool vertical, int position, int range, int page) const {
  Bar b;
  const int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
  // A bar shorter than two full arrow boxes splits its length between them, leaving no track.
  const int arrow = std::min(kScrollBar, length / 2);
  if (vertical) {
    b.less = {bar.left, bar.top, bar.right, bar.top + arrow};
    b.more = {bar.left, bar.bottom - arrow, bar.right, bar.bottom};
  } else {
    b.less = {bar.left, bar.top, bar.left + arrow, bar.bottom};
    b.more = {bar.right - arrow, bar.top, bar.right, bar.bottom};
  }
  b.track = length - 2 * arrow;
  const std::int64_t total = std::int64_t{range} + page;
  b.thumb_length = total > 0 ? static_cast<int>(std::max<std::int64_t>(kMinimumThumb, b.track * std::int64_t{page} / total)) : b.track;
  b.thumb_length = std::min(b.thumb_length, b.track);
  const int travel = b.track - b.thumb_length;
  b.thumb_start = arrow + (range > 0 ? static_cast<int>(std::int64_t{travel} * position / range) : 0);
  b.thumb = vertical ? graphics::Rect{bar.left, bar.top + b.thumb_start, bar.right, bar.top + b.thumb_start + b.thumb_length}
                     : graphics::Rect{bar.left + b.thumb_start, bar.top, bar.left + b.thumb_start + b.thumb_length, bar.bottom};
  return b;
}

// The whole canvas is redrawn every time, and the scroll bars are laid over the list's right and
// bottom edges.
void DebugWindow::paint() {
  const Layout l = layout();
  graphics::Plane& plane = canvas_->plane();
  fill(l.client, kFace);
  fill(l.list, kWhite);
  frame_rect(l.list, kBorder);
  // Only the visible lines are read and drawn, clipped to the list's inside.
  const DebugLogView view = debug_log_view(static_cast<std::size_t>(top_), static_cast<std::size_t>(l.rows + 1));
  // Clipping to the list's inside keeps horizontally scrolled text off the border and bars. The
  // clip goes back to the whole client area before the bars and buttons are drawn.
  plane.record->clip = l.inner;
  for (std::size_t i = 0; i < view.lines.size(); ++i)
    font_.draw(plane, l.inner.left + 2 - left_, l.inner.top + static_cast<int>(i) * l.line_height, kText, view.lines[i]);
  plane.record->clip = l.client;
  if (l.vertical.right > l.vertical.left) paint_bar(l.vertical, true, top_, last_top(l), l.rows);
  if (l.horizontal.right > l.horizontal.left)
    paint_bar(l.horizontal, false, left_, last_left(l), l.inner.right - l.inner.left);
  if (l.vertical.right > l.vertical.left && l.horizontal.right > l.horizontal.left)
    fill({l.vertical.left, l.horizontal.top, l.vertical.right, l.horizontal.bottom}, kFace);
  paint_button(l.clear_button, kClearLabel);
  paint_button(l.close_button, kCloseLabel);
  window_->present(canvas_->top_down().data(), {l.client.right, l.client.bottom});
  dirty_ = false;
}

// The clear raises the shared clear count; `follow_list` sees that and resets the width and scroll
// at once.
void DebugWindow::press_clear() {
  clear_debug_log();
  follow_list();
}

// The layout is taken once, before the event changes anything. The final `update` paints whatever
// the event changed in this same turn.
void DebugWindow::handle(const platform::WindowEvent& event) {
  using platform::WindowEvent;
  const Layout l = layout();
  switch (event.kind) {
    case WindowEvent::close: hide_debug_dialog(); break;
    case WindowEvent::exposed: dirty_ = true; break;
    case WindowEvent::key_down:
      // Key repeats are ignored so holding F8 does not flicker the window on and off.
      if (event.scancode == kScancodeF8 && !event.repeat) toggle_debug_dialog();
      else if (event.alt && event.scancode == kScancodeC) press_clear();
      else if (event.alt && event.scancode == kScancodeX) hide_debug_dialog();
      else if (event.scancode == kScancodeUp) scroll_to(top_ - 1, left_);
      else if (event.scancode == kScancodeDown) scroll_to(top_ + 1, left_);
      else if (event.scancode == kScancodePageUp) scroll_to(top_ - l.rows, left_);
      else if (event.scancode == kScancodePageDown) scroll_to(top_ + l.rows, left_);
      else if (event.scancode == kScancodeHome) scroll_to(0, left_);
      else if (event.scancode == kScancodeEnd) scroll_to(last_top(l), left_);
      break;
    // A positive `y` scrolls toward the first line, three lines per notch.
    case WindowEvent::wheel: scroll_to(top_ - event.y * kWheelLines, left_); break;
    case WindowEvent::mouse_down: {
      if (event.button != 0) break;
      // Records which button the press began on. The action runs on release only if the pointer is
      // still over that same button.
      pressed_ = inside(l.clear_button, event.x, event.y) ? 1 : inside(l.close_button, event.x, event.y) ? 2 : 0;
      for (const bool vertical : {true, false}) {
        const graphics::Rect& bar = vertical ? l.vertical : l.horizontal;
        if (!inside(bar, event.x, event.y)) continue;
        const int position = vertical ? top_ : left_, range = vertical ? last_top(l) : last_left(l);
        // Arrows step one line vertically or 8 pixels horizontally; clicks on the track move by a
        // page, either the rows shown or the inner width.
        const int page = vertical ? l.rows : l.inner.right - l.inner.left, step = vertical ? 1 : 8;
        const Bar b = bar_parts(bar, vertical, position, range, page);
        const int along = vertical ? event.y - bar.top : event.x - bar.left;
        int moved = position;
        if (inside(b.less, event.x, event.y)) moved -= step;
        else if (inside(b.more, event.x, event.y)) moved += step;
        else if (along < b.thumb_start) moved -= page;
        else if (along >= b.thumb_start + b.thumb_length) moved += page;
        else dragging_ = {vertical, along, position};
        vertical ? scroll_to(moved, left_) : scroll_to(top_, moved);
      }
      break;
    }
    case WindowEvent::mouse_motion:
      if (dragging_) {
        const bool vertical = dragging_->vertical;
        const graphics::Rect& bar = vertical ? l.vertical : l.horizontal;
        const int range = vertical ? last_top(l) : last_left(l);
        const int page = vertical ? l.rows : l.inner.right - l.inner.left;
        // Position 0 is passed because the track and thumb length do not depend on the position.
        const Bar b = bar_parts(bar, vertical, 0, range, page);
        const int travel = b.track - b.thumb_length;
        const int along = (vertical ? event.y - bar.top : event.x - bar.left) - dragging_->grip;
        // The pointer's travel past the grip is scaled to the range. For example, travel 133,
        // range 40 and a 33-pixel drag move the start position by 9 lines, and `scroll_to` clamps
        // the result.
        const int position = travel > 0 ? dragging_->from + static_cast<int>(std::int64_t{along} * range / travel) : 0;
        vertical ? scroll_to(position, left_) : scroll_to(top_, position);
      }
      break;
    case WindowEvent::mouse_up:
      if (event.button != 0) break;
      // Any left-button release ends a thumb drag, wherever the pointer is.
      dragging_.reset();
      if (pressed_ == 1 && inside(l.clear_button, event.x, event.y)) press_clear();
      if (pressed_ == 2 && inside(l.close_button, event.x, event.y)) hide_debug_dialog();
      pressed_ = 0;
      break;
    default: break;
  }
  update();
}

}  // namespace vorane::shell
