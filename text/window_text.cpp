// The window thread's own text: a font outside the script slots, drawn into host planes.
#include <cstring>

#include "text/font.h"
#include "text/state.h"

namespace vorane::text {
namespace {

detail::State& state = detail::g_state;

}  // namespace

FontDefinition dialog_font_definition() {
  FontDefinition d{};
  constexpr char kFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ Ｐゴシック
  std::memcpy(d.face, kFace, sizeof kFace - 1);
  d.height = -12;  // 9 points at 96 dots per inch
  d.style = kAntialiased;
  return d;
}

WindowFont::WindowFont(const FontDefinition& definition) : definition_(definition) {
  std::lock_guard lock(state.mutex);
  font_ = create_font(definition_, (definition_.style & kAntialiased) ? 8 : 1);
  if (font_) ++state.window_fonts;
}

WindowFont::~WindowFont() {
  std::lock_guard lock(state.mutex);
  if (font_) {
    font_.reset();
    --state.window_fonts;
  }
}

std::int32_t WindowFont::line_height() const {
  if (!font_) return 0;
  const std::int32_t cell = font_->metrics().cell;
  return (definition_.style & kAntialiased) ? cell / 8 : cell;
}

std::int32_t WindowFont::width(TextBytes text) {
  if (!font_) return 0;
  std::lock_guard lock(state.mutex);
  const std::int64_t cx = measure(*font_, text).cx;
  return static_cast<std::int32_t>((definition_.style & kAntialiased) ? (cx + 7) / 8 : cx);
}

std::int32_t WindowFont::average_width() {
  // The system's dialog base unit: the extent of the 52 Latin letters over 52, rounded.
  const std::int32_t letters = width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return (letters / 26 + 1) / 2;
}

void WindowFont::draw(Plane& plane, std::int32_t x, std::int32_t y, std::uint32_t rgb, TextBytes text) {
  if (!font_) return;
  std::lock_guard lock(state.mutex);
  TextColours colours;
  colours.text_rgb = rgb & 0xFFFFFF;
  draw_text(plane, x, y, colours, *font_, definition_, text);
}

}  // namespace vorane::text
