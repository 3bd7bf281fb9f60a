// Drawing text into a plane, by either path. The plain path sets the glyphs' pixels to exactly
// the text colour (and, when opaque, the turned cell to the background colour first) inside the
// clip rectangle. The antialiased path draws the text eight times larger into the process-wide
// one-bit work bitmap and reduces each 8 × 8 block into one pixel of R, the box's pixels cut to
// the clip rectangle.
#include <algorithm>
#include <cstring>

#include "graphics/graphics.h"
#include "text/font.h"
#include "text/state.h"

namespace vorane::text {
namespace {

detail::State& state = detail::g_state;

// A palette colour as the plain path writes it into a plane of this depth.
struct PlainColour {
  int bpp;
  std::uint8_t bytes[4];  // the pixel's bytes (8 to 32 bits), or the colour-table index (1, 4)
};

PlainColour plain_colour(const Plane& plane, std::uint8_t index, std::uint32_t rgb) {
  PlainColour c{plane.bpp, {0, 0, 0, 0}};
  switch (plane.bpp) {
    case 8:
      c.bytes[0] = index;  // the index itself: the plane's colour table stays as it is
      break;
    case 16: {
      const std::uint16_t v = graphics::rgb_to_555(rgb);
      c.bytes[0] = static_cast<std::uint8_t>(v), c.bytes[1] = static_cast<std::uint8_t>(v >> 8);
      break;
    }
    case 24:
    case 32:
      c.bytes[0] = static_cast<std::uint8_t>(rgb), c.bytes[1] = static_cast<std::uint8_t>(rgb >> 8);
      c.bytes[2] = static_cast<std::uint8_t>(rgb >> 16);
      break;
    default:  // 1 and 4 bits: the nearest entry of the plane's colour table
      c.bytes[0] = static_cast<std::uint8_t>(
          plane.colour_count > 0 ? graphics::nearest_entry(plane.colours, plane.colour_count, rgb) : 0);
  }
  return c;
}

// Sets every plane pixel of `area` whose mask bit is set (mask (0, 0) = the area's top-left).
void paint_mask(Plane& plane, const Rect& area, const MonoBitmap& mask, const PlainColour& colour) {
  const int bytes = plane.bpp / 8;
  for (std::int32_t j = 0; j < mask.height; ++j) {
    const std::uint8_t* bits = mask.bits + std::ptrdiff_t{j} * mask.pitch;
    std::uint8_t* row = plane.row(area.top + j);
    for (std::int32_t i = 0; i < mask.width; ++i) {
      if (!(bits[i >> 3] & (0x80 >> (i & 7)))) continue;
      const std::int32_t x = area.left + i;
      if (bytes >= 1) {
        std::memcpy(row + std::ptrdiff_t{x} * bytes, colour.bytes, static_cast<std::size_t>(bytes));
      } else if (plane.bpp == 4) {
        std::uint8_t& p = row[x >> 1];
        p = (x & 1) ? static_cast<std::uint8_t>((p & 0xF0) | (colour.bytes[0] & 0x0F))
                    : static_cast<std::uint8_t>((p & 0x0F) | (colour.bytes[0] << 4));
      } else {
        std::uint8_t& p = row[x >> 3];
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        p = (colour.bytes[0] & 1) ? static_cast<std::uint8_t>(p | bit) : static_cast<std::uint8_t>(p & ~bit);
      }
    }
  }
}

Rect intersect(const Rect& a, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  return {static_cast<std::int32_t>(std::max<std::int64_t>(a.left, left)),
          static_cast<std::int32_t>(std::max<std::int64_t>(a.top, top)),
          static_cast<std::int32_t>(std::min<std::int64_t>(a.right, right)),
          static_cast<std::int32_t>(std::min<std::int64_t>(a.bottom, bottom))};
}

// A cleared one-bit mask the size of an area, in a buffer kept per thread.
MonoBitmap cleared_mask(const Rect& area) {
  thread_local std::vector<std::uint8_t> buffer;
  MonoBitmap mask;
  mask.width = area.right - area.left;
  mask.height = area.bottom - area.top;
  mask.pitch = (mask.width + 7) / 8;
  buffer.assign(static_cast<std::size_t>(mask.pitch) * static_cast<std::size_t>(mask.height), 0);
  mask.bits = buffer.data();
  return mask;
}

std::uint32_t draw_plain(Plane& plane, std::int32_t x, std::int32_t y, const TextColours& colours, Font& font,
                         const FontDefinition& definition, TextBytes text) {
  const TextExtent extent = measure(font, text);
  const Box box = bounding_box(extent, definition.rotation);
  // The text origin in plane pixels; glyphs may stray a little outside the truncated box.
  const std::int64_t origin_x = std::int64_t{x} - box.left, origin_y = std::int64_t{y} - box.top;
  const std::int64_t margin = font.metrics().cell + 2;
  const Rect area = intersect(plane.clip(), std::int64_t{x} - margin, std::int64_t{y} - margin,
                              std::int64_t{x} + (box.right - box.left) + margin,
                              std::int64_t{y} + (box.bottom - box.top) + margin);
  if (area.left >= area.right || area.top >= area.bottom) return 1;
  const std::int64_t mask_x = area.left - origin_x, mask_y = area.top - origin_y;
  if (colours.opaque) {
    MonoBitmap cell = cleared_mask(area);
    render_cell(extent, definition.rotation, cell, mask_x, mask_y);
    paint_mask(plane, area, cell, plain_colour(plane, colours.background_index, colours.background_rgb));
  }
  MonoBitmap mask = cleared_mask(area);
  render_text(font, text, definition.style, definition.rotation, mask, mask_x, mask_y);
  paint_mask(plane, area, mask, plain_colour(plane, colours.text_index, colours.text_rgb));
  return 1;
}

std::uint32_t draw_antialiased(Plane& plane, std::int32_t x, std::int32_t y, const TextColours& colours, Font& font,
                               const FontDefinition& definition, TextBytes text) {
  const TextExtent extent = measure(font, text);
  const Box box = bounding_box(extent, definition.rotation);  // eight-fold pixels
  const std::int64_t bw = ((box.right - box.left + 7) & ~std::int64_t{7}) + 8;
  const std::int64_t bh = (box.bottom - box.top) + 8;
  if (bw <= 0 || bh <= 0 || bw / 8 * bh > kWorkBitmapCap) return 1;
  // The work bitmap only grows; a grown one too large for the cap is made the exact size.
  if (state.work_max_width < bw || state.work_max_height < bh) {
    std::int64_t w = std::max<std::int64_t>(state.work_max_width, bw), h = std::max<std::int64_t>(state.work_max_height, bh);
    if ((w + 31) / 32 * 4 * h > kWorkBitmapCap) w = bw, h = bh;
    state.work = {};
    state.work.resize(static_cast<std::size_t>((w + 31) / 32 * 4 * h));
    state.work_max_width = static_cast<std::int32_t>(w);
    state.work_max_height = static_cast<std::int32_t>(h);
  }
  // R: bw / 8 − 1 by bh / 8 − 1 pixels at (x, y), cut to the clip rectangle.
  const Rect r = intersect(plane.clip(), x, y, std::int64_t{x} + bw / 8 - 1, std::int64_t{y} + bh / 8 - 1);
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  if (colours.opaque) graphics::solid_fill(plane, r, plane.bpp <= 8 ? colours.background_index : colours.background_rgb);
  // Only the part of the work bitmap that R reads is cleared and drawn: the text sits at
  // (−B.left, −B.top), and R's top-left pixel reads the block at ((R.left − x) × 8, (R.top − y) × 8).
  const std::int64_t column = (std::int64_t{r.left} - x) * 8, row = (std::int64_t{r.top} - y) * 8;
  MonoBitmap view;
  view.pitch = (state.work_max_width + 31) / 32 * 4;
  view.width = (r.right - r.left) * 8;
  view.height = (r.bottom - r.top) * 8;
  view.bits = state.work.data() + row * view.pitch + column / 8;
  for (std::int32_t j = 0; j < view.height; ++j) std::memset(view.bits + std::ptrdiff_t{j} * view.pitch, 0, static_cast<std::size_t>(view.width / 8));
  render_text(font, text, definition.style, definition.rotation, view, box.left + column, box.top + row);
  write_coverage(plane, r, view, colours.text_rgb, colours.alpha_out);
  return 1;
}

}  // namespace

TextColours palette_colours(std::uint32_t colour_word) {
  const std::uint32_t* palette = graphics::display_palette();
  TextColours c;
  c.text_index = static_cast<std::uint8_t>(colour_word);
  c.background_index = static_cast<std::uint8_t>(colour_word >> 8);
  c.text_rgb = palette[c.text_index] & 0xFFFFFF;
  c.background_rgb = palette[c.background_index] & 0xFFFFFF;
  c.opaque = (colour_word >> 30) & 1;
  c.alpha_out = (colour_word >> 31) & 1;
  return c;
}

std::uint32_t draw_text(Plane& plane, std::int32_t x, std::int32_t y, const TextColours& colours, Font& font,
                        const FontDefinition& definition, TextBytes text) {
  return (definition.style & kAntialiased) ? draw_antialiased(plane, x, y, colours, font, definition, text)
                                           : draw_plain(plane, x, y, colours, font, definition, text);
}

}  // namespace vorane::text
