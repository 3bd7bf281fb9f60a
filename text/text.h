// text — fonts and text drawn into planes. Thirty-two process-wide font slots hold 48-byte
// definitions that scripts copy whole; each VM thread draws with the slot it selected. Faces
// are found by fontconfig (the Windows face names resolve to installed Japanese faces) and
// rasterised by FreeType into one-bit masks: at 1× for the plain path, which writes the text
// colour straight into the plane, and at 8× for the antialiased path, which reduces each 8 × 8
// block to a coverage 0–255 and blends, writes alpha or a grey-level mask. Every entry point
// takes the folder's lock, so the window thread may draw with it beside the VM threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "vm/vm.h"

namespace vorane::text {

using graphics::Plane;
using graphics::Rect;

// ---- font definitions, as scripts read and write them -------------------------------------------
struct FontDefinition {
  char face[32];         // code page 932, up to a NUL or all 32 bytes
  std::int32_t height;   // > 0 the cell height, < 0 an em of −height, 0 means 16 (pixels)
  std::int32_t rotation; // tenths of a degree, counter-clockwise, taken modulo 3600
  std::uint32_t style;   // kBold | kItalic | kUnderline | kStrikeOut | kAntialiased
  std::int32_t weight;   // 100–900; 0 or less means 400
};
static_assert(sizeof(FontDefinition) == 48);
constexpr std::uint32_t kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8, kAntialiased = 16;
constexpr int kFontSlots = 32;
// The face every slot starts with, and the one unknown names get: ＭＳ ゴシック in code page 932.
inline constexpr char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// ---- faces.cpp: finding installed faces ----------------------------------------------------------
struct FaceFile {
  std::string path;   // host path of the font file
  int index = 0;      // face index inside it
  int weight = 400;   // OpenType weight class of the face
  bool operator==(const FaceFile&) const = default;
};
// The face for a definition's name (code page 932 bytes) and weight class: an installed family
// of that name (any of its names, ASCII case ignored), then the Windows names' aliases, then
// the ＭＳ ゴシック alias; among the family's scalable faces the weight nearest to `weight`
// (upright first). nullopt only when no face at all can be found.
std::optional<FaceFile> find_face(std::string_view face_name, int weight);
// The installed family an alias resolves to (UTF-8 name), for the closing note and tests;
// empty when the name is no alias or none of its targets is installed.
std::string alias_family(std::string_view utf8_name);
// A face that has the character, for characters the chosen face lacks: fontconfig's fallback
// order for `primary`'s family. nullopt when none has it.
std::optional<FaceFile> fallback_face(const FaceFile& primary, char32_t c);
// Families font_list offers: TrueType outlines, fixed pitch (spacing mono or dual), covering
// Japanese, not starting with '@'; each once, under its Japanese name when it has one, in code
// page 932 within 31 bytes (others skipped), sorted by bytes.
std::vector<std::string> list_fixed_pitch_families();

// ---- font.cpp: a created font ----------------------------------------------------------------------
// Pixel metrics of a font as the Windows mapper reads them.
struct FontMetrics {
  std::int32_t cell = 0;      // ascent + descent
  std::int32_t ascent = 0;    // baseline below the cell's top
  std::int32_t descent = 0;
  double em = 0;              // em size in pixels
  std::int32_t underline_top = 0, underline_thickness = 1;   // rows below the cell's top
  std::int32_t strike_top = 0, strike_thickness = 1;
  std::int32_t bold_extra = 0;  // columns an emboldened glyph's advance grows by
};

// A one-bit bitmap, top row first, the leftmost pixel in a byte's top bit.
struct MonoBitmap {
  std::int32_t width = 0, height = 0, pitch = 0;
  std::uint8_t* bits = nullptr;
  bool get(std::int32_t x, std::int32_t y) const { return (bits[static_cast<std::ptrdiff_t>(y) * pitch + (x >> 3)] >> (7 - (x & 7))) & 1; }
};

class Font;
// Creates the font of a definition at `scale` (1, or 8 for the antialiased path); null when the
// height is out of range or no face loads.
std::unique_ptr<Font> create_font(const FontDefinition& definition, int scale);
const FontMetrics& metrics(const Font& font);
// Fonts created since start-up (tests count re-creations).
std::uint64_t fonts_created();

// Text as the drawing functions take it: code page 932 bytes (what scripts give), or UTF-8 (the
// engine's own messages, which hold characters the code page lacks).
enum class TextEncoding : std::uint8_t { cp932, utf8 };
struct TextBytes {
  std::string_view bytes;
  TextEncoding encoding = TextEncoding::cp932;
  TextBytes(std::string_view b, TextEncoding e = TextEncoding::cp932) : bytes(b), encoding(e) {}  // NOLINT
  TextBytes(const char* b) : bytes(b) {}                                                           // NOLINT
  TextBytes(const std::string& b) : bytes(b) {}                                                    // NOLINT
};

// ---- layout.cpp: extents and the bounding box ------------------------------------------------------
struct TextExtent {
  std::int64_t cx = 0, cy = 0;  // advance sum (italic: + cy / 4 + 1) and cell height
  std::int64_t advance = 0;     // the advance sum alone (underline and strike-out span it)
};
TextExtent measure(Font& font, TextBytes text);
// The box (left, top, right, bottom) of rotated text about its origin, each value truncated
// toward zero; the rotation is taken modulo 3600 first.
struct Box {
  std::int64_t left, top, right, bottom;
};
Box bounding_box(const TextExtent& extent, std::int32_t rotation);

// ---- raster.cpp: text into a mask -----------------------------------------------------------------
// Sets the pixels of `text` in `mask`, whose (0, 0) lies at (mask_x, mask_y) of the text's own
// frame, where the text origin (the unrotated cell's top-left corner) is at (0, 0). Underline and
// strike-out as the style bits say, across the advances. Bits are only ever set.
void render_text(Font& font, TextBytes text, std::uint32_t style, std::int32_t rotation, MonoBitmap& mask,
                 std::int64_t mask_x, std::int64_t mask_y);
// The rotated cell (cx × cy from the origin) into the mask, for the opaque background.
void render_cell(const TextExtent& extent, std::int32_t rotation, MonoBitmap& mask, std::int64_t mask_x,
                 std::int64_t mask_y);

// ---- coverage.cpp: 8 × 8 blocks to coverage, written into a plane --------------------------------
// T[b] = 4 × set bits of b; T7 is T with T7[255] = 31, so a full block gives 255.
const std::uint8_t* coverage_table();
const std::uint8_t* last_row_coverage_table();
// Writes the coverage of every pixel of `area` (inside the plane): pixel (x, y) reduces the
// 8 × 8 block at byte x − area.left of work rows 8 × (y − area.top) + 0..7. `text_rgb` is the
// text colour 0x00RRGGBB; `alpha_out` is the colour word's bit 31.
void write_coverage(Plane& plane, const Rect& area, const MonoBitmap& work, std::uint32_t text_rgb, bool alpha_out);
// The same, one pixel at a time by the table rules: the reference the fast paths equal.
void write_coverage_reference(Plane& plane, const Rect& area, const MonoBitmap& work, std::uint32_t text_rgb,
                              bool alpha_out);

// ---- gtext.cpp: the drawing itself ---------------------------------------------------------------
// The colours of one call: palette indices (what 8-bit planes get) and their RGB.
struct TextColours {
  std::uint8_t text_index = 0, background_index = 0;
  std::uint32_t text_rgb = 0, background_rgb = 0;  // 0x00RRGGBB
  bool opaque = false;     // the cell (antialiased: R) painted in the background colour first
  bool alpha_out = false;  // antialiased: coverage written as alpha
};
// A colour word's: text index in bits 0–7, background in 8–15, opaque bit 30, alpha bit 31,
// colours from the display palette.
TextColours palette_colours(std::uint32_t colour_word);
// Draws `text` with `font` so that the top-left corner of its bounding box lands at (x, y).
// The built-ins' results: 1 drawn or nothing to draw, 0 for antialiased text wholly outside
// the clip rectangle.
std::uint32_t draw_text(Plane& plane, std::int32_t x, std::int32_t y, const TextColours& colours, Font& font,
                        const FontDefinition& definition, TextBytes text);
// The antialiased path's work bitmap over this many bytes is refused (nothing drawn).
constexpr std::int64_t kWorkBitmapCap = 64ll << 20;

// ---- window_text.cpp: text in the engine's own windows ------------------------------------------
// A font the window thread draws its own windows with (the debug output, message boxes),
// apart from the script slots; every call takes the folder's lock. The definition's
// antialiased bit picks the path.
class WindowFont {
 public:
  explicit WindowFont(const FontDefinition& definition);
  ~WindowFont();
  WindowFont(const WindowFont&) = delete;
  WindowFont& operator=(const WindowFont&) = delete;
  bool ok() const { return font_ != nullptr; }
  std::int32_t line_height() const;          // the cell, in pixels
  std::int32_t width(TextBytes text);  // the extent's cx, in pixels
  // The dialog base units: the letters' average width and the cell height (pixels).
  std::int32_t average_width();
  // Draws text with its box's top-left at (x, y) in 0x00RRGGBB.
  void draw(Plane& plane, std::int32_t x, std::int32_t y, std::uint32_t rgb, TextBytes text);

 private:
  FontDefinition definition_;
  std::unique_ptr<Font> font_;
};
// ＭＳ Ｐゴシック at 9 points (an em of 12 pixels), antialiased: the dialogs' font.
FontDefinition dialog_font_definition();

// ---- text_builtins.cpp: the slots and the six built-ins --------------------------------------
// Runtime start: every slot to ＭＳ ゴシック at height 16, fonts and the work bitmap released,
// every thread's selection 0. `stop` releases the fonts and the work bitmap.
void start();
void stop();
// A new VM thread slot draws with font 0 (the thread hook).
void reset_slot_font(int slot);
// Draws with a slot's font, creating it first when its definition changed (the window thread's
// own texts use this too). 0 for a bad slot or a failed font.
std::uint32_t draw_with_slot(Plane& plane, std::int32_t x, std::int32_t y, std::uint32_t colour_word, int slot,
                             std::string_view text);
// What the text stream hears of each string gtext and gtextf drew: the box in plane pixels,
// whether it meets the plane's clip rectangle, the slot's definition and the text colour.
// Called under the folder's lock on the drawing thread, so it must be quick and draw nothing.
struct DrawnText {
  std::int32_t plane = 0, x = 0, y = 0, width = 0, height = 0;
  bool inside = false;
  const FontDefinition* definition = nullptr;
  std::uint32_t colour_rgb = 0;  // 0x00RRGGBB
  std::string_view text;         // code page 932, as drawn
};
using DrawObserver = void (*)(const DrawnText&);
// Null: none (the default; then nothing is measured twice).
void set_draw_observer(DrawObserver observer);
std::uint32_t bi_font_list(vm::Args args);
std::uint32_t bi_font_use(vm::Args args);
std::uint32_t bi_font_set(vm::Args args);
std::uint32_t bi_font_get(vm::Args args);
std::uint32_t bi_gtext(vm::Args args);
std::uint32_t bi_gtextf(vm::Args args);

}  // namespace vorane::text
