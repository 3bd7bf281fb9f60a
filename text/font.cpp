// Fonts as the Windows font mapper makes them from a definition: the face by name and weight,
// the size from the cell height (the face's Windows ascent + descent scaled to add up to it)
// or from an em, emboldening and slant where the face has neither, and the glyphs with their
// integer advances.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "text/font.h"
#include "text/state.h"

namespace vorane::text {
namespace {

// Windows ascent and descent of a face in font units: the OS/2 table's, else the face's own.
std::pair<double, double> windows_extent(FT_Face face) {
  // FreeType marks a missing OS/2 table with version 0xFFFF, and a table whose Windows ascent and
  // descent add up to zero is also passed over.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
    return {os2->usWinAscent, os2->usWinDescent};
  // FreeType's descender is negative below the baseline, so it is negated into a positive descent.
  if (face->ascender - face->descender > 0) return {face->ascender, -face->descender};
  // Last resort: with a 1000-unit em this gives 880 and 120.
  return {face->units_per_EM * 0.88, face->units_per_EM * 0.12};
}

// The line positions in font units: underline centre and thickness, strike-out top and
// thickness.
struct Lines {
  double underline_centre, underline_thickness, strike_top, strike_thickness;
};
// The underline centre is relative to the baseline with y up, so it is negative below it. A zero
// thickness becomes em/20 and a zero centre becomes −em/10; with 2048 units that is 102.4 and
// −204.8. The strike-out defaults to 0.3 em above the baseline, with the underline's thickness.
Lines line_positions(FT_Face face) {
  Lines lines{static_cast<double>(face->underline_position), static_cast<double>(face->underline_thickness),
              face->units_per_EM * 0.3, static_cast<double>(face->underline_thickness)};
  if (lines.underline_thickness <= 0) lines.underline_thickness = face->units_per_EM / 20.0;
  if (lines.underline_centre == 0) lines.underline_centre = -face->units_per_EM / 10.0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    lines.strike_top = os2->yStrikeoutPosition;
    lines.strike_thickness = os2->yStrikeoutSize;
  } else {
    lines.strike_thickness = lines.underline_thickness;
  }
  return lines;
}

// Rounds to the nearest pixel but never below 1, so a thin line or bold widening of 0.4 pixels
// still draws one pixel.
std::int32_t at_least_one(double pixels) { return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(pixels))); }

// The face goes in the high 32 bits and the index in the low ones, so each GlyphRef has its own
// key.
std::uint64_t glyph_key(GlyphRef ref) { return (std::uint64_t{ref.face} << 32) | ref.index; }

}  // namespace

Font::~Font() {
  for (SizedFace& f : faces_)
    if (f.size) FT_Done_Size(f.size);
}

bool Font::add_face(const FaceFile& file) {
  FT_Face face = detail::open_face(file);
  if (!face) return false;
  FT_Size size = nullptr;
  if (FT_New_Size(face, &size) != 0) return false;
  if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(face, 0, em64_, 72, 72) != 0) {
    FT_Done_Size(size);
    return false;
  }
  faces_.push_back({file, face, size});
  return true;
}

std::unique_ptr<Font> create_font(const FontDefinition& definition, int scale) {
  // The product is taken in 64 bits so a large height times scale cannot overflow. A zero height
  // becomes a 16-pixel cell.
  std::int64_t height = std::int64_t{definition.height} * scale;
  if (height == 0) height = 16;
  // Weight 0 or below means 400, and bold adds 300, capped at 900. For example, 400 bold gives 700
  // and 700 bold gives 900.
  const int weight = static_cast<int>(std::min<std::int64_t>(
      std::int64_t{definition.weight > 0 ? definition.weight : 400} + ((definition.style & kBold) ? 300 : 0), 900));
  const std::optional<FaceFile> file =
      find_face(std::string_view(definition.face, sizeof definition.face), weight);
  if (!file) return nullptr;
  FT_Face face = detail::open_face(*file);
  // A zero units-per-em would divide by zero in the size arithmetic below.
  if (!face || face->units_per_EM == 0) return nullptr;

  std::unique_ptr<Font> font(new Font());
  FontMetrics& m = font->metrics_;
  const auto [win_ascent, win_descent] = windows_extent(face);
  const double upem = face->units_per_EM;
  double em = 0;
  std::int64_t cell = 0, ascent = 0;
  // With a 2048-unit face of Windows ascent 1802 and descent 455, height 16 gives em = 16 × 2048 /
  // 2257 ≈ 14.52 and ascent = round(12.77) = 13.
  if (height > 0) {
    // The cell is the height: ascent + descent scaled to add up to exactly it.
    cell = height;
    em = static_cast<double>(height) * upem / (win_ascent + win_descent);
    ascent = std::llround(static_cast<double>(height) * win_ascent / (win_ascent + win_descent));
  } else {
    // A negative height is the em. For the same face, −16 gives ascent round(14.08) = 14 and
    // descent round(3.55) = 4, so the cell is 18.
    em = -static_cast<double>(height);
    // Refused before llround sees a value too large for it.
    if (em > kLargestEm) return nullptr;
    ascent = std::llround(em * win_ascent / upem);
    cell = ascent + std::llround(em * win_descent / upem);
  }
  // The negated comparison also refuses a NaN em.
  if (!(em > 0 && em <= kLargestEm) || cell <= 0 || cell > 8 * kLargestEm) return nullptr;
  m.em = em;
  m.cell = static_cast<std::int32_t>(cell);
  // Ascent is clamped into 0..cell and descent takes the rest, so the two always add up to the
  // cell.
  m.ascent = static_cast<std::int32_t>(std::clamp<std::int64_t>(ascent, 0, cell));
  m.descent = m.cell - m.ascent;
  const double pixels_per_unit = em / upem;
  const Lines lines = line_positions(face);
  m.underline_thickness = at_least_one(lines.underline_thickness * pixels_per_unit);
  // The result counts rows down from the cell top. A negative centre puts the line below the
  // baseline, and half the thickness is taken off to centre it. Ascent 13 and centre −204.8 units
  // at 14.52/2048 pixels per unit give −1.45, rounded to −1, so the top is 13 + 1 − 0 = 14.
  m.underline_top = m.ascent - static_cast<std::int32_t>(std::lround(lines.underline_centre * pixels_per_unit)) -
                    m.underline_thickness / 2;
  m.strike_thickness = at_least_one(lines.strike_thickness * pixels_per_unit);
  m.strike_top = m.ascent - static_cast<std::int32_t>(std::lround(lines.strike_top * pixels_per_unit));
  // A face lighter than semi-bold asked for 600 or more is emboldened by em / 24 pixels.
  font->embolden_ = weight >= 600 && file->weight < 600;
  // An em of 14.52 gives 0.6, raised to 1 pixel.
  m.bold_extra = font->embolden_ ? at_least_one(em / 24) : 0;
  font->italic_ = (definition.style & kItalic) != 0;
  // Set before add_face, which sizes the face from it; at least 1 so a tiny em never asks for size
  // zero.
  font->em64_ = std::max<FT_F26Dot6>(1, std::llround(em * 64));
  if (!font->add_face(*file)) return nullptr;
  // Only fonts that are fully created are counted.
  ++detail::g_state.fonts_created;
  return font;
}

const FontMetrics& metrics(const Font& font) { return font.metrics(); }

std::uint64_t fonts_created() { return detail::g_state.fonts_created; }

// Misses are cached too, so the fallback search runs once per code point. Code points below 0x20
// never search the fallbacks.
GlyphRef Font::glyph_for(char32_t c) {
  if (c == 0) return {};
  if (auto it = characters_.find(c); it != characters_.end()) return it->second;
  GlyphRef ref{};
  if (const FT_UInt index = FT_Get_Char_Index(faces_[0].face, c)) {
    ref = {0, index};
  } else if (c >= 0x20) {
    // Characters the face lacks come from fontconfig's fallback faces.
    if (const std::optional<FaceFile> file = fallback_face(faces_[0].file, c)) {
      // When the file is new, known is end(), so face equals faces_.size(), the index add_face
      // will append it at.
      auto known = std::find_if(faces_.begin(), faces_.end(), [&](const SizedFace& f) { return f.file == *file; });
      std::uint32_t face = static_cast<std::uint32_t>(known - faces_.begin());
      if (known != faces_.end() || add_face(*file)) {
        // A fallback face whose character set claims c but whose cmap lacks it leaves the
        // missing-glyph box.
        if (const FT_UInt index = FT_Get_Char_Index(faces_[face].face, c)) ref = {face, index};
      }
    }
  }
  characters_.emplace(c, ref);
  return ref;
}

// FT_Load_Glyph uses the face's active size, so this face's size is activated first. The advance
// is rounded from 26.6 to pixels: 577 becomes (577 + 32) >> 6 = 9. It is set even when the glyph
// is not an outline.
FT_Outline* Font::load(GlyphRef ref, std::int32_t* advance) {
  SizedFace& f = faces_[ref.face];
  *advance = 0;
  if (FT_Activate_Size(f.size) != 0 || FT_Load_Glyph(f.face, ref.index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0)
    return nullptr;
  FT_GlyphSlot slot = f.face->glyph;
  *advance = static_cast<std::int32_t>((slot->advance.x + 32) >> 6) + metrics_.bold_extra;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  FT_Outline* outline = &slot->outline;
  if (embolden_) {
    // Wider by bold_extra columns, all of them to the right of the glyph's left edge.
    FT_Outline_EmboldenXY(outline, metrics_.bold_extra * 64, 0);
    // Shifting by half the widening (bold_extra × 32 in 26.6) moves the growth on the left side
    // over to the right.
    FT_Outline_Translate(outline, metrics_.bold_extra * 32, 0);
  }
  if (italic_) {
    // Slanted by a quarter about the cell's bottom: x += (y + descent) / 4.
    FT_Matrix shear{0x10000, 0x4000, 0, 0x10000};
    FT_Outline_Transform(outline, &shear);
    FT_Outline_Translate(outline, metrics_.descent * 16, 0);
  }
  return outline;
}

FT_Outline* Font::outline(GlyphRef ref) {
  std::int32_t advance = 0;
  return load(ref, &advance);
}

// Images are cached by face and index, first with the advance only and with bits on demand. Going
// past kGlyphCacheBytes clears the whole cache before the next insertion, so a reference returned
// earlier is valid only until a later call misses.
const GlyphImage& Font::glyph(GlyphRef ref, bool bitmap) {
  const std::uint64_t key = glyph_key(ref);
  auto it = glyphs_.find(key);
  if (it == glyphs_.end()) {
    if (cached_bytes_ > kGlyphCacheBytes) {
      glyphs_.clear();
      cached_bytes_ = 0;
    }
    GlyphImage image;
    load(ref, &image.advance);
    it = glyphs_.emplace(key, std::move(image)).first;
  }
  GlyphImage& image = it->second;
  if (!bitmap || image.rendered || image.oversized) return image;
  std::int32_t advance = 0;
  FT_Outline* outline = load(ref, &advance);
  // A glyph that fails to load or is no outline is marked rendered with no bits, so it is not
  // tried again.
  if (!outline) {
    image.rendered = true;  // nothing to draw
    return image;
  }
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  // The control box is snapped outward to whole pixels: xMin 70 becomes 64 and xMax 600 becomes
  // 640, a width of 9.
  const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63, x1 = (box.xMax + 63) & ~63, y1 = (box.yMax + 63) & ~63;
  const std::int64_t width = (x1 - x0) >> 6, rows = (y1 - y0) >> 6;
  // Width 9 gives 8 bytes and width 65 gives 16.
  const std::int64_t pitch = (width + 63) / 64 * 8;  // whole 64-bit words, for the wide OR
  if (width <= 0 || rows <= 0) {
    image.rendered = true;
    return image;
  }
  // Checked before allocating; an oversized image keeps no bits.
  if (pitch * rows > static_cast<std::int64_t>(kLargestCachedGlyph)) {
    image.oversized = true;
    return image;
  }
  image.bits.assign(static_cast<std::size_t>(pitch * rows), 0);
  FT_Outline_Translate(outline, -x0, -y0);
  FT_Bitmap target{};
  target.rows = static_cast<unsigned>(rows);
  target.width = static_cast<unsigned>(width);
  target.pitch = static_cast<int>(pitch);
  target.buffer = image.bits.data();
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  FT_Outline_Get_Bitmap(detail::library(), outline, &target);
  image.left = static_cast<std::int32_t>(x0 >> 6);
  // top is the box's upper edge in pixels above the baseline.
  image.top = static_cast<std::int32_t>(y1 >> 6);
  image.width = static_cast<std::int32_t>(width);
  image.rows = static_cast<std::int32_t>(rows);
  image.pitch = static_cast<std::int32_t>(pitch);
  image.rendered = true;
  // Only bitmap bytes are counted. The check runs before the next insertion, so the cache can pass
  // its limit by one image.
  cached_bytes_ += image.bits.size();
  return image;
}

// The code point of the UTF-8 sequence at s[i] and its length; 0 for a malformed one (one byte).
char32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t& length) {
  const unsigned lead = static_cast<std::uint8_t>(s[i]);
  // Lead bytes 0x80–0xC1 and 0xF5 and above are refused as malformed.
  const int n = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
  length = 1;
  if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return 0;
  // 0x7F >> n keeps the lead's payload bits: 0x1F, 0x0F or 0x07. C3 A9 gives 0x03, then (0x03 <<
  // 6) | 0x29 = 0xE9.
  char32_t c = n == 1 ? lead : lead & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    const unsigned next = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
    // A bad continuation gives 0 with length 1, so that byte is read again as the start of the
    // next sequence.
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  length = static_cast<std::size_t>(n);
  // Surrogates and values above 0x10FFFF give 0 but consume the whole sequence.
  return c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? 0 : c;
}

// Each pen is the sum of the earlier advances. Only advances are loaded, not bitmaps. The max with
// 1 guarantees progress even if a decoder reports length 0.
std::int64_t place_glyphs(Font& font, TextBytes text, std::vector<PlacedGlyph>& out) {
  out.clear();
  std::int64_t pen = 0;
  const std::string_view bytes = text.bytes;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = 1;
    const char32_t c = text.encoding == TextEncoding::utf8 ? utf8_code_point(bytes, i, length)
                                                           : platform::cp932_code_point(bytes, i, length);
    i += std::max<std::size_t>(length, 1);
    const GlyphRef ref = font.glyph_for(c);
    out.push_back({ref, pen});
    pen += font.glyph(ref, false).advance;
  }
  return pen;
}

}  // namespace vorane::text
