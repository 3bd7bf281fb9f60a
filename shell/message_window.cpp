// Message boxes drawn by the engine: a small modal window laid out and drawn with the text
// code in the Japanese face, antialiased (the window system's own box cannot draw the system's
// Chinese and Japanese texts). It runs on the window thread, which keeps serving requests and
// the frame window's repaints while it waits; other threads hand it over and wait. Enter
// presses the focused button (the default one at first), Escape and the close box answer
// Cancel where the box has one, Tab and the arrow keys move the focus.
#include <algorithm>
#include <mutex>

#include "graphics/graphics.h"
#include "shell/shell.h"
#include "shell/state.h"
#include "text/text.h"

namespace vorane::shell {
namespace {

// The frame window and its handler, which the box's loop passes repaints to.
detail::SessionState& session = detail::g_state.session;

constexpr std::uint32_t kWhite = 0xFFFFFF, kBand = 0xF0F0F0, kText = 0x000000, kButtonFace = 0xE1E1E1,
                        kButtonBorder = 0xADADAD, kFocus = 0x0078D7;
constexpr int kMargin = 12, kIcon = 32, kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;
constexpr int kWidestText = 520;  // pixels: longer lines wrap
constexpr int kScancodeReturn = 40, kScancodeEscape = 41, kScancodeTab = 43, kScancodeSpace = 44,
              kScancodeRight = 79, kScancodeLeft = 80, kScancodeKeypadEnter = 88;

// Bytes of the UTF-8 character at s[i] (1 for a stray byte).
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const unsigned c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - i);
}

text::TextBytes utf8(std::string_view s) { return {s, text::TextEncoding::utf8}; }

// The lines of a UTF-8 text: its line breaks, and wraps at whole characters past the widest
// width.
std::vector<std::string> wrap(text::WindowFont& font, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (font.width(utf8(line)) > kWidestText) {
      std::size_t cut = 0;
      while (cut < line.size() && font.width(utf8(std::string_view(line).substr(0, cut + utf8_length(line, cut)))) <= kWidestText)
        cut += utf8_length(line, cut);
      if (cut == 0) cut = utf8_length(line, 0);
      lines.push_back(line.substr(0, cut));
      line.erase(0, cut);
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The icon: a disc (or, for a warning, a triangle) with its sign in white.
void paint_icon(graphics::Plane& plane, text::WindowFont& sign_font, int icon, int x0, int y0) {
  if (icon == 0) return;
  const std::uint32_t colour = icon == 1 ? 0xE81123 : icon == 3 ? 0xFFB900 : 0x0063B1;
  const double c = (kIcon - 1) / 2.0;
  for (int y = 0; y < kIcon; ++y)
    for (int x = 0; x < kIcon; ++x) {
      bool in;
      if (icon == 3) {
        const double half = (y + 1) * 0.5;  // a triangle, apex up
        in = x >= c - half && x <= c + half;
      } else {
        in = (x - c) * (x - c) + (y - c) * (y - c) <= c * c;
      }
      if (in) graphics::solid_fill(plane, {x0 + x, y0 + y, x0 + x + 1, y0 + y + 1}, colour);
    }
  const char* sign = icon == 1 ? "\x81\x7e" : icon == 2 ? "?" : icon == 3 ? "!" : "i";  // ×, ?, !, i in code page 932
  const int w = sign_font.width(sign), h = sign_font.line_height();
  sign_font.draw(plane, x0 + (kIcon - w) / 2, y0 + (kIcon - h) / 2 + (icon == 3 ? 3 : 0), icon == 3 ? kText : kWhite, sign);
}

class MessageWindow {
 public:
  MessageWindow(const MessageBoxContent& content)
      : content_(content), font_(text::dialog_font_definition()), sign_font_(sign_definition()) {}

  bool open(const platform::FrameWindow* owner) {
    if (!font_.ok() || content_.buttons.empty()) return false;
    lines_ = wrap(font_, content_.text);
    for (const auto& [label, answer] : content_.buttons) labels_.push_back(label);
    const int line_height = std::max(1, font_.line_height());
    int text_width = 0;
    for (const std::string& line : lines_) text_width = std::max(text_width, font_.width(utf8(line)));
    const int text_height = static_cast<int>(lines_.size()) * line_height;
    const int icon_room = content_.icon ? kIcon + kMargin : 0;
    const int buttons = static_cast<int>(labels_.size());
    const int row = buttons * kButtonWidth + (buttons - 1) * kButtonGap;
    width_ = std::max({2 * kMargin + icon_room + text_width, 2 * kMargin + row, 180});
    band_top_ = 2 * kMargin + std::max(text_height, content_.icon ? kIcon : 0);
    height_ = band_top_ + kButtonHeight + 2 * kMargin;
    text_x_ = kMargin + icon_room;
    text_y_ = kMargin + std::max(0, ((content_.icon ? kIcon : 0) - text_height) / 2);
    for (int i = 0; i < buttons; ++i) {
      const int left = width_ - kMargin - row + i * (kButtonWidth + kButtonGap);
      buttons_.push_back({left, band_top_ + kMargin, left + kButtonWidth, band_top_ + kMargin + kButtonHeight});
    }
    focus_ = std::clamp(content_.default_button, 0, buttons - 1);
    canvas_ = std::make_unique<graphics::HostPlane>(width_, height_);
    std::string why;
    window_ = platform::ToolWindow::create({.title = content_.caption, .size = {width_, height_}, .shown = true, .owner = owner}, &why);
    if (!window_) return false;
    paint();
    return true;
  }

  std::uint32_t id() const { return window_->id(); }

  // The answer once a button or key gave one.
  std::optional<int> handle(const platform::WindowEvent& event) {
    using platform::WindowEvent;
    const int buttons = static_cast<int>(buttons_.size());
    switch (event.kind) {
      case WindowEvent::close: return content_.escape;
      case WindowEvent::exposed: paint(); break;
      case WindowEvent::key_down:
        switch (event.scancode) {
          case kScancodeReturn:
          case kScancodeKeypadEnter:
          case kScancodeSpace: return content_.buttons[static_cast<std::size_t>(focus_)].second;
          case kScancodeEscape: return content_.escape;
          case kScancodeTab:
          case kScancodeRight: focus_ = (focus_ + 1) % buttons; paint(); break;
          case kScancodeLeft: focus_ = (focus_ + buttons - 1) % buttons; paint(); break;
          default: break;
        }
        break;
      case WindowEvent::mouse_down:
        pressed_ = button_at(event.x, event.y);
        break;
      case WindowEvent::mouse_up: {
        const int released = button_at(event.x, event.y);
        if (event.button == 0 && released >= 0 && released == pressed_) return content_.buttons[static_cast<std::size_t>(released)].second;
        pressed_ = -1;
        break;
      }
      default: break;
    }
    return std::nullopt;
  }

 private:
  static text::FontDefinition sign_definition() {
    text::FontDefinition d = text::dialog_font_definition();
    d.height = -22;
    d.style |= text::kBold;
    return d;
  }

  int button_at(int x, int y) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      const graphics::Rect& r = buttons_[i];
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int>(i);
    }
    return -1;
  }

  void fill(const graphics::Rect& r, std::uint32_t rgb) { graphics::solid_fill(canvas_->plane(), r, rgb); }
  void outline(const graphics::Rect& r, std::uint32_t rgb, int thickness) {
    for (int t = 0; t < thickness; ++t) {
      fill({r.left + t, r.top + t, r.right - t, r.top + t + 1}, rgb);
      fill({r.left + t, r.bottom - t - 1, r.right - t, r.bottom - t}, rgb);
      fill({r.left + t, r.top + t, r.left + t + 1, r.bottom - t}, rgb);
      fill({r.right - t - 1, r.top + t, r.right - t, r.bottom - t}, rgb);
    }
  }

  void paint() {
    graphics::Plane& plane = canvas_->plane();
    fill({0, 0, width_, band_top_}, kWhite);
    fill({0, band_top_, width_, height_}, kBand);
    paint_icon(plane, sign_font_, content_.icon, kMargin, kMargin);
    const int line_height = std::max(1, font_.line_height());
    for (std::size_t i = 0; i < lines_.size(); ++i)
      font_.draw(plane, text_x_, text_y_ + static_cast<int>(i) * line_height, kText, utf8(lines_[i]));
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      const graphics::Rect& r = buttons_[i];
      fill(r, kButtonFace);
      const bool focused = static_cast<int>(i) == focus_;
      outline(r, focused ? kFocus : kButtonBorder, focused ? 2 : 1);
      const int w = font_.width(utf8(labels_[i]));
      font_.draw(plane, (r.left + r.right - w) / 2, (r.top + r.bottom - line_height) / 2, kText, utf8(labels_[i]));
    }
    window_->present(canvas_->top_down().data(), {width_, height_});
  }

  MessageBoxContent content_;
  text::WindowFont font_, sign_font_;
  std::vector<std::string> lines_, labels_;  // UTF-8
  std::vector<graphics::Rect> buttons_;
  int width_ = 0, height_ = 0, band_top_ = 0, text_x_ = 0, text_y_ = 0;
  int focus_ = 0, pressed_ = -1;
  std::unique_ptr<graphics::HostPlane> canvas_;
  std::unique_ptr<platform::ToolWindow> window_;
};

// Events of other windows while a box is up: the frame still repaints and follows its focus,
// size and renderer; its input waits (it had lost the focus to the box).
bool frame_keeps(const platform::WindowEvent& event) {
  using platform::WindowEvent;
  switch (event.kind) {
    case WindowEvent::exposed:
    case WindowEvent::render_reset:
    case WindowEvent::resized:
    case WindowEvent::moved:
    case WindowEvent::minimized:
    case WindowEvent::restored:
    case WindowEvent::focus_gained:
    case WindowEvent::focus_lost: return true;
    default: return false;
  }
}

// The box on the window thread, with its own event loop, until it is answered or the run ends.
std::optional<int> run_box(const MessageBoxContent& content) {
  MessageWindow box(content);
  if (!box.open(session.window)) return std::nullopt;
  const int fallback = content.buttons[static_cast<std::size_t>(std::clamp<int>(content.default_button, 0, static_cast<int>(content.buttons.size()) - 1))].second;
  for (;;) {
    if (platform::end_signal() != 0) return fallback;  // the run is ending: the default answer
    serve_requests();
    platform::WindowEvent event;
    if (!platform::wait_window_event(event, 100)) continue;
    if (event.kind == platform::WindowEvent::lost) return fallback;
    if (event.window == box.id()) {
      if (const std::optional<int> answer = box.handle(event)) return answer;
    } else if (session.frame && frame_keeps(event)) {
      session.frame->handle(event);
    }
  }
}

// A box handed to the window thread: its content and, once shown, the answer.
struct HandedBox {
  const MessageBoxContent* content;
  std::optional<int> answer;
};
std::mutex handed_mutex;
std::vector<HandedBox*> handed_boxes;

std::uint32_t serve_handed_box(std::uint32_t index, std::uint32_t) {
  HandedBox* box;
  {
    std::lock_guard lock(handed_mutex);
    if (index >= handed_boxes.size()) return 0;
    box = handed_boxes[index];
  }
  box->answer = run_box(*box->content);
  return 1;
}

}  // namespace

std::optional<int> show_message_window(const MessageBoxContent& content) {
  if (content.buttons.empty()) return std::nullopt;
  if (on_window_thread()) return run_box(content);
  HandedBox box{&content, std::nullopt};
  std::uint32_t index;
  {
    std::lock_guard lock(handed_mutex);
    index = static_cast<std::uint32_t>(handed_boxes.size());
    handed_boxes.push_back(&box);
  }
  run_on_window_thread(serve_handed_box, index, 0);
  {
    std::lock_guard lock(handed_mutex);
    handed_boxes[index] = nullptr;
    while (!handed_boxes.empty() && handed_boxes.back() == nullptr) handed_boxes.pop_back();
  }
  return box.answer;
}

}  // namespace vorane::shell

namespace vorane::shell {

platform::MessageAnswer drawn_message_box(std::string_view caption, std::string_view text,
                                          const platform::MessageStyle& style) {
  MessageBoxContent content;
  content.caption = caption;
  content.text = text;
  for (const platform::MessageAnswer answer : platform::message_answers(style.buttons))
    content.buttons.push_back({platform::answer_label(answer), static_cast<int>(answer)});
  content.default_button = style.default_button;
  if (const std::optional<platform::MessageAnswer> escape = platform::escape_answer(style.buttons))
    content.escape = static_cast<int>(*escape);
  content.icon = static_cast<int>(style.icon);
  // Where no window of ours can be made, the window system's own box (or the stderr line).
  const std::optional<int> answer = show_message_window(content);
  if (!answer) return platform::show_window_message_box(caption, text, style);
  return static_cast<platform::MessageAnswer>(*answer);
}

}  // namespace vorane::shell
