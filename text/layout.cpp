// Text extents and the bounding box of rotated text, as the system computes them: the sum of
// integer advances (no kerning, no shaping) by the cell height, italic adding cy / 4 + 1
// columns, and the box from the table below with each value truncated toward zero.
#include <cmath>

#include "text/font.h"

namespace vorane::text {

TextExtent measure(Font& font, TextBytes text) {
  thread_local std::vector<PlacedGlyph> glyphs;
  TextExtent extent;
  extent.advance = place_glyphs(font, text, glyphs);
  extent.cy = font.metrics().cell;
  extent.cx = extent.advance + (font.italic() ? extent.cy / 4 + 1 : 0);
  return extent;
}

Rotation rotation_of(std::int32_t tenths) {
  const int angle = ((tenths % 3600) + 3600) % 3600;
  const double a = angle * 3.1415926536 / 1800;
  return {angle, std::sin(a), std::cos(a)};
}

Box bounding_box(const TextExtent& extent, std::int32_t rotation) {
  const auto [angle, s, k] = rotation_of(rotation);
  const double cx = static_cast<double>(extent.cx), cy = static_cast<double>(extent.cy);
  const auto t = [](double v) { return static_cast<std::int64_t>(v); };  // toward zero
  if (angle == 0) return {0, 0, extent.cx, extent.cy};
  if (angle == 2700) return {-extent.cy, 0, 0, extent.cx};
  if (angle < 900) return {0, t(-cx * s), t(cy * s + cx * k), t(cy * k)};
  if (angle < 1800) return {t(cx * k), t(cy * k - cx * s), t(cy * s), 0};
  if (angle < 2700) return {t(cy * s + cx * k), t(cy * k), 0, t(-cx * s)};
  return {t(cy * s), 0, t(cx * k), t(cy * k - cx * s)};
}

}  // namespace vorane::text
