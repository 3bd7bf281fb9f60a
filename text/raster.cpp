// Text into a one-bit mask. The text's own frame has the origin at the unrotated cell's
// top-left corner, x to the right and y down; a cell point (u along the text, v down from the
// cell's top) lands at (u·k + v·s, −u·s + v·k) for the rotation's sine s and cosine k.
// Unrotated glyphs are whole-pixel translations of their cached images: FreeType's one-bit
// rasteriser gives the same bits for an outline moved by whole pixels, so a cached image ORed
// in equals the outline drawn in place. Turned glyphs are drawn from their transformed
// outlines, each into a scratch bitmap of its box within the mask.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "text/font.h"
#include "text/state.h"

namespace vorane::text {
namespace {

// Eight bits of a one-bit row from column `column` on (columns outside 0..width read 0).
std::uint8_t bits_at(const std::uint8_t* row, std::int32_t pitch, std::int64_t column) {
  const std::int64_t q = column >> 3;  // floor division
  const int r = static_cast<int>(column & 7);
  const unsigned hi = q >= 0 && q < pitch ? row[q] : 0;
  const unsigned lo = q + 1 >= 0 && q + 1 < pitch ? row[q + 1] : 0;
  return static_cast<std::uint8_t>(((hi << 8 | lo) << r) >> 8);
}

// ORs a one-bit image into the mask with its top-left pixel at (x, y); any part may be outside.
void or_image(MonoBitmap& mask, std::int64_t x, std::int64_t y, const std::uint8_t* bits, std::int32_t width,
              std::int32_t rows, std::int32_t pitch) {
  const std::int64_t first_row = std::max<std::int64_t>(0, -y), end_row = std::min<std::int64_t>(rows, mask.height - y);
  const std::int64_t left = std::max<std::int64_t>(0, x), right = std::min<std::int64_t>(mask.width, x + width);
  if (first_row >= end_row || left >= right) return;
  if (left == x && right == x + width) {
    // Whole rows inside the mask (the usual case): each source byte lands shifted across two
    // mask bytes. Bits past the image's width are clear, so the spill never sets a pixel
    // outside it; the last byte of a mask row takes no spill.
    const std::int64_t first = x >> 3, row_bytes = (mask.width + 7) / 8;
    const int shift = static_cast<int>(x & 7);
    const std::int64_t source_bytes = (width + 7) / 8;
    // Eight bytes at a time while both rows have them (a big-endian word keeps the leftmost
    // pixel on top), then byte by byte.
    const std::int64_t room = mask.pitch - first;  // bytes of the mask row from the target on
    for (std::int64_t j = first_row; j < end_row; ++j) {
      const std::uint8_t* source = bits + j * pitch;
      std::uint8_t* target = mask.bits + (y + j) * mask.pitch + first;
      std::int64_t k = 0;
      for (; k + 8 <= pitch && k + 9 <= room && k < source_bytes; k += 8) {
        std::uint64_t v, d;
        std::memcpy(&v, source + k, 8);
        std::memcpy(&d, target + k, 8);
        v = __builtin_bswap64(v);
        d = __builtin_bswap64(d) | (v >> shift);
        d = __builtin_bswap64(d);
        std::memcpy(target + k, &d, 8);
        if (shift) target[k + 8] |= static_cast<std::uint8_t>(v << (8 - shift));
      }
      const std::int64_t spill_end = std::min(source_bytes, row_bytes - first - 1);
      for (; k < source_bytes; ++k) {
        target[k] |= static_cast<std::uint8_t>(source[k] >> shift);
        if (shift && k < spill_end) target[k + 1] |= static_cast<std::uint8_t>(source[k] << (8 - shift));
      }
    }
    return;
  }
  const std::int64_t first_byte = left >> 3, last_byte = (right - 1) >> 3;
  for (std::int64_t j = first_row; j < end_row; ++j) {
    const std::uint8_t* source = bits + j * pitch;
    std::uint8_t* target = mask.bits + (y + j) * mask.pitch;
    for (std::int64_t b = first_byte; b <= last_byte; ++b) {
      std::uint8_t v = bits_at(source, pitch, b * 8 - x);
      if (b == first_byte) v &= static_cast<std::uint8_t>(0xFF >> (left & 7));
      if (b == last_byte) v &= static_cast<std::uint8_t>(0xFF << (7 - ((right - 1) & 7)));
      target[b] |= v;
    }
  }
}

// Sets the pixels of [x0, x1) × [y0, y1), clipped to the mask.
void fill_bits(MonoBitmap& mask, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, mask.width), y1 = std::min<std::int64_t>(y1, mask.height);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) mask.bits[y * mask.pitch + (x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}

// Draws an outline given in the mask's 26.6 frame (x = column × 64, y = −row × 64, so y is up)
// into the mask, through a scratch bitmap of its box clipped to the mask.
void draw_outline(MonoBitmap& mask, FT_Outline* outline) {
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  const std::int64_t c0 = std::max<std::int64_t>(box.xMin >> 6, 0);
  const std::int64_t c1 = std::min<std::int64_t>((box.xMax + 63) >> 6, mask.width);
  const std::int64_t r0 = std::max<std::int64_t>(-((box.yMax + 63) >> 6), 0);
  const std::int64_t r1 = std::min<std::int64_t>(-(box.yMin >> 6), mask.height);
  if (c0 >= c1 || r0 >= r1 || c1 - c0 > 0xFFFF || r1 - r0 > 0xFFFF) return;
  const std::int64_t pitch = ((c1 - c0) + 7) / 8;
  thread_local std::vector<std::uint8_t> scratch;
  scratch.assign(static_cast<std::size_t>(pitch * (r1 - r0)), 0);
  FT_Outline_Translate(outline, -c0 * 64, r1 * 64);
  FT_Bitmap target{};
  target.rows = static_cast<unsigned>(r1 - r0);
  target.width = static_cast<unsigned>(c1 - c0);
  target.pitch = static_cast<int>(pitch);
  target.buffer = scratch.data();
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  FT_Outline_Get_Bitmap(detail::library(), outline, &target);
  or_image(mask, c0, r0, scratch.data(), static_cast<std::int32_t>(c1 - c0), static_cast<std::int32_t>(r1 - r0),
           static_cast<std::int32_t>(pitch));
}

// The cell-to-mask mapping of one call.
struct Frame {
  Rotation rotation;
  std::int64_t mask_x, mask_y;  // the mask's (0, 0) in the text frame
  // A cell point into the mask's 26.6 frame (y up), as doubles.
  void map(double u, double v, double& x, double& y) const {
    x = (u * rotation.k + v * rotation.s - static_cast<double>(mask_x)) * 64;
    y = -(-u * rotation.s + v * rotation.k - static_cast<double>(mask_y)) * 64;
  }
};

// True when the doubles' box reaches into the mask (and so fits 26.6 longs).
bool reaches_mask(const MonoBitmap& mask, double x0, double y0, double x1, double y1) {
  return x1 >= 0 && x0 <= mask.width * 64.0 && y0 <= 0 && y1 >= -mask.height * 64.0;
}

// A cell rectangle [u0, u1) × [v0, v1), turned, as a clockwise outline (TrueType's direction).
void draw_turned_rect(MonoBitmap& mask, const Frame& frame, double u0, double v0, double u1, double v1) {
  const double corners[4][2] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
  FT_Vector points[4];
  char tags[4] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
  short ends[1] = {3};
  double xs[4], ys[4];
  for (int i = 0; i < 4; ++i) frame.map(corners[i][0], corners[i][1], xs[i], ys[i]);
  if (!reaches_mask(mask, *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                    *std::max_element(ys, ys + 4)))
    return;
  for (int i = 0; i < 4; ++i) points[i] = {std::lround(xs[i]), std::lround(ys[i])};
  FT_Outline outline{};
  outline.n_contours = 1;
  outline.n_points = 4;
  outline.points = points;
  outline.tags = tags;
  outline.contours = ends;
  draw_outline(mask, &outline);
}

void draw_rect(MonoBitmap& mask, const Frame& frame, std::int64_t u0, std::int64_t v0, std::int64_t u1, std::int64_t v1) {
  if (frame.rotation.angle == 0)
    fill_bits(mask, u0 - frame.mask_x, v0 - frame.mask_y, u1 - frame.mask_x, v1 - frame.mask_y);
  else
    draw_turned_rect(mask, frame, static_cast<double>(u0), static_cast<double>(v0), static_cast<double>(u1),
                     static_cast<double>(v1));
}

// An unrotated glyph too large to cache: its outline moved by whole pixels.
void draw_moved_glyph(MonoBitmap& mask, Font& font, GlyphRef ref, std::int64_t x, std::int64_t baseline) {
  FT_Outline* outline = font.outline(ref);
  if (!outline) return;
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  if (x + (box.xMax >> 6) + 1 < 0 || x + (box.xMin >> 6) > mask.width || baseline - (box.yMax >> 6) - 1 > mask.height ||
      baseline - (box.yMin >> 6) + 1 < 0)
    return;
  FT_Outline_Translate(outline, x * 64, -baseline * 64);
  draw_outline(mask, outline);
}

// A turned glyph: its outline mapped point by point.
void draw_turned_glyph(MonoBitmap& mask, Font& font, GlyphRef ref, const Frame& frame, std::int64_t pen) {
  FT_Outline* outline = font.outline(ref);
  if (!outline || outline->n_points <= 0) return;
  const double ascent = font.metrics().ascent;
  thread_local std::vector<double> mapped;
  mapped.resize(2 * static_cast<std::size_t>(outline->n_points));
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int i = 0; i < outline->n_points; ++i) {
    const double u = static_cast<double>(pen) + outline->points[i].x / 64.0, v = ascent - outline->points[i].y / 64.0;
    double& x = mapped[2 * static_cast<std::size_t>(i)];
    double& y = mapped[2 * static_cast<std::size_t>(i) + 1];
    frame.map(u, v, x, y);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (!reaches_mask(mask, x0, y0, x1, y1)) return;
  for (int i = 0; i < outline->n_points; ++i)
    outline->points[i] = {std::lround(mapped[2 * static_cast<std::size_t>(i)]), std::lround(mapped[2 * static_cast<std::size_t>(i) + 1])};
  draw_outline(mask, outline);
}

}  // namespace

void render_text(Font& font, TextBytes text, std::uint32_t style, std::int32_t rotation, MonoBitmap& mask,
                 std::int64_t mask_x, std::int64_t mask_y) {
  const Frame frame{rotation_of(rotation), mask_x, mask_y};
  const FontMetrics& m = font.metrics();
  thread_local std::vector<PlacedGlyph> glyphs;
  const std::int64_t advance = place_glyphs(font, text, glyphs);
  // Glyphs further than this from the mask cannot reach it.
  const std::int64_t reach = 2 * static_cast<std::int64_t>(m.cell) + 2;
  for (const PlacedGlyph& g : glyphs) {
    if (frame.rotation.angle != 0) {
      draw_turned_glyph(mask, font, g.ref, frame, g.pen);
      continue;
    }
    const std::int64_t x = g.pen - mask_x;
    if (x > mask.width + reach || x + reach < 0) continue;
    const GlyphImage& image = font.glyph(g.ref, true);
    if (image.oversized)
      draw_moved_glyph(mask, font, g.ref, x, m.ascent - mask_y);
    else if (!image.bits.empty())
      or_image(mask, x + image.left, m.ascent - image.top - mask_y, image.bits.data(), image.width, image.rows,
               image.pitch);
  }
  if (style & kUnderline) draw_rect(mask, frame, 0, m.underline_top, advance, m.underline_top + m.underline_thickness);
  if (style & kStrikeOut) draw_rect(mask, frame, 0, m.strike_top, advance, m.strike_top + m.strike_thickness);
}

void render_cell(const TextExtent& extent, std::int32_t rotation, MonoBitmap& mask, std::int64_t mask_x,
                 std::int64_t mask_y) {
  draw_rect(mask, Frame{rotation_of(rotation), mask_x, mask_y}, 0, 0, extent.cx, extent.cy);
}

}  // namespace vorane::text
