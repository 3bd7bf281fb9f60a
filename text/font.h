// A created font: its faces at one size, its metrics and its glyphs. Internal to the folder.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <unordered_map>
#include <vector>

#include "text/text.h"

namespace vorane::text {

// A glyph of one of the font's faces: 0 the chosen face, then the fallback faces in the order
// they were needed.
struct GlyphRef {
  std::uint32_t face = 0;
  std::uint32_t index = 0;  // 0 is the face's missing-glyph box
};

// A glyph drawn about its pen position and baseline, bold and italic applied.
struct GlyphImage {
  std::int32_t advance = 0;  // pixels, the bold widening included
  bool rendered = false;     // bits below filled
  bool oversized = false;    // too large to keep: drawn from the outline each time
  std::int32_t left = 0;     // first column, right of the pen
  std::int32_t top = 0;      // first row, above the baseline
  std::int32_t width = 0, rows = 0, pitch = 0;
  std::vector<std::uint8_t> bits;
};

class Font {
 public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontMetrics& metrics() const { return metrics_; }
  bool italic() const { return italic_; }
  // The glyph for a code point: the chosen face's, else a fallback face's; code point 0 (an
  // undecodable character) and characters no face has give the missing-glyph box.
  GlyphRef glyph_for(char32_t c);
  // The glyph's advance, and with `bitmap` its one-bit image (cached while small).
  const GlyphImage& glyph(GlyphRef ref, bool bitmap);
  // The glyph's outline in 26.6 pixels about its pen and baseline (y up), bold and italic
  // applied; valid until the next glyph is loaded. Null when it does not load.
  FT_Outline* outline(GlyphRef ref);

 private:
  friend std::unique_ptr<Font> create_font(const FontDefinition&, int);
  Font() = default;
  struct SizedFace {
    FaceFile file;
    FT_Face face = nullptr;
    FT_Size size = nullptr;
  };
  bool add_face(const FaceFile& file);
  FT_Outline* load(GlyphRef ref, std::int32_t* advance);

  FontMetrics metrics_;
  FT_F26Dot6 em64_ = 0;      // em size in 26.6 pixels
  bool embolden_ = false, italic_ = false;
  std::vector<SizedFace> faces_;
  std::unordered_map<char32_t, GlyphRef> characters_;
  std::unordered_map<std::uint64_t, GlyphImage> glyphs_;
  std::size_t cached_bytes_ = 0;
};

// Glyphs of text with their pen positions (pixels from the text origin along
// the baseline); returns the advance sum.
struct PlacedGlyph {
  GlyphRef ref;
  std::int64_t pen;
};
std::int64_t place_glyphs(Font& font, TextBytes text, std::vector<PlacedGlyph>& out);

// A rotation taken modulo 3600 into 0..3599 tenths of a degree, with its sine and cosine by
// the system's constant for pi.
struct Rotation {
  int angle;
  double s, k;
};
Rotation rotation_of(std::int32_t tenths);

// Glyph images above this many bytes are not kept; all are dropped when the cache passes
// kGlyphCacheBytes.
constexpr std::size_t kLargestCachedGlyph = 256u << 10;
constexpr std::size_t kGlyphCacheBytes = 16u << 20;
// Em sizes above this many pixels are refused (FreeType's sizes and our 26.6 coordinates).
constexpr double kLargestEm = 32767;

}  // namespace vorane::text
