// graphics — planes and palettes, colour conversions, drawing primitives. Pixel memory, plane
// headers and colour tables live in the script address space (scripts read them through
// ginfo) and never move; the geometry that bounds every write is kept host-side, so a script
// that scribbles over a header cannot make the engine write outside a plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vm/vm.h"

namespace vorane::graphics {

struct Rect {
  std::int32_t left, top, right, bottom;  // right and bottom exclusive
};

// ---- surface.cpp: surfaces of our own and the converting copy ------------------------------
// The Windows bitmap header that precedes a plane's colour table (little-endian, 40 bytes).
struct BitmapHeader {
  std::uint32_t size;            // 40
  std::int32_t width;
  std::int32_t height;           // positive: rows bottom-up
  std::uint16_t planes;          // 1
  std::uint16_t bit_count;       // 1, 4, 8, 16, 24 or 32
  std::uint32_t compression;     // 0
  std::uint32_t size_image;      // height × pitch
  std::int32_t x_pixels_per_meter, y_pixels_per_meter;
  std::uint32_t colours_used;    // = colour count
  std::uint32_t colours_important;
};
static_assert(sizeof(BitmapHeader) == 40);
static_assert(offsetof(BitmapHeader, bit_count) == 14 && offsetof(BitmapHeader, colours_used) == 32);

// The plane record as it lies in script memory: 32-bit fields, addresses are script addresses.
struct PlaneRecord {
  std::uint32_t header;          // BitmapHeader, then the colour table (B, G, R, 0 entries)
  std::uint32_t bits;            // first byte of pixel memory (bottom row)
  std::uint32_t bitmap;          // the block that owns the pixel memory
  std::int32_t pitch;            // bytes per row, a multiple of 4
  Rect clip;
  char file_name[260];           // BMP file the plane came from; empty otherwise
};
static_assert(sizeof(PlaneRecord) == 292);
static_assert(offsetof(PlaneRecord, pitch) == 12 && offsetof(PlaneRecord, clip) == 16 &&
              offsetof(PlaneRecord, file_name) == 32);

// A plane: the script-visible record plus the host copy of its geometry. Pixel memory is
// height × pitch bytes from `bits`; image row y (0 = top) starts at bits + (height − 1 − y) × pitch.
struct Plane {
  PlaneRecord* record = nullptr;
  BitmapHeader* header = nullptr;
  std::uint32_t* colours = nullptr;  // colour table, colour_count entries 0x00RRGGBB
  std::uint8_t* bits = nullptr;
  std::int32_t width = 0, height = 0, bpp = 0, pitch = 0, colour_count = 0;
  std::uint32_t record_block = 0, header_block = 0, pixel_block = 0;

  std::uint8_t* row(std::int32_t y) const { return bits + static_cast<std::ptrdiff_t>(height - 1 - y) * pitch; }
  // The clip rectangle limited to the plane (the record's copy is script-writable).
  Rect clip() const;
};

// Bytes per row of a width at a depth; -1 when it does not fit 31 bits.
std::int64_t row_pitch(std::int64_t width, int bpp);
// A new plane: zero pixels, the default colour table (or `colour_count` entries of it, for
// loaders; -1 takes the depth's full table), clip = the whole plane. Null when the depth is
// not 1/4/8/16/24/32, a side is not positive, the pixel memory would reach 2 GiB (row offsets
// are 32-bit signed), or the script address space has no room.
std::unique_ptr<Plane> create_plane(std::int32_t width, std::int32_t height, int bpp, int colour_count = -1);
void free_plane(std::unique_ptr<Plane>& plane);

// Colour-table entries first.. of an indexed plane, count limited to the table; returns the
// number copied.
int set_colour_table(Plane& plane, int first, int count, const std::uint32_t* entries);
int get_colour_table(const Plane& plane, int first, int count, std::uint32_t* entries);

// The system's bitmap copy: width × height pixels from (sx, sy) of `source` to (dx, dy) of
// `destination`, clipped to both planes (not to the clip rectangle). Equal depths copy bytes;
// otherwise each pixel passes through the source's colours (16-bit fields widened by bit
// replication) and is written in the destination's format: an indexed destination receives
// the nearest entry of its colour table, 16-bit takes the top 5 bits of each channel, 32-bit
// gets alpha 0. Returns false when nothing is copied.
bool convert_copy(Plane& destination, std::int32_t dx, std::int32_t dy, std::int32_t width, std::int32_t height,
                  const Plane& source, std::int32_t sx, std::int32_t sy);

// ---- planes.cpp: the plane table ---------------------------------------------------------------
constexpr int kPlaneSlots = 1024;

// The plane in slot i; null for i outside 0–1023 (tested unsigned) or an empty slot.
Plane* plane(std::int32_t slot);
// The plane in the slot linked to slot i (gattach); null without a link or a plane there.
Plane* mask_plane(std::int32_t slot);
// Replaces the plane of a slot (null empties it); the slot's link and page roles stay.
void set_plane(std::int32_t slot, std::unique_ptr<Plane> plane);
// The view page (what the display shows) and the active page (what sprites draw into).
std::int32_t view_page();
std::int32_t active_page();
void set_view_page(std::int32_t slot);
void set_active_page(std::int32_t slot);
// Address of the pixel (x, y); null outside the plane (both tested unsigned).
std::uint8_t* pixel_address(const Plane& plane, std::int32_t x, std::int32_t y);
// Frees every plane and link (shutdown and tests).
void clear_plane_table();

std::uint32_t bi_galloc(vm::Args args);
std::uint32_t bi_gfree(vm::Args args);
std::uint32_t bi_ginit(vm::Args args);
std::uint32_t bi_gclip(vm::Args args);
std::uint32_t bi_ginfo(vm::Args args);
std::uint32_t bi_gattach(vm::Args args);
std::uint32_t bi_gdetach(vm::Args args);
std::uint32_t bi_ggetpal(vm::Args args);
std::uint32_t bi_gsetpal(vm::Args args);

// ---- palettes.cpp: the script, display and system palettes -----------------------------------
// Entries are 0x00RRGGBB (in memory blue, green, red, fourth byte). Scripts edit the script
// palette; pal_change copies its colours into the display palette, which shows 8-bit planes
// and resolves palette-index colour values, and into the system palette.
struct SystemPaletteEntry {
  std::uint8_t red, green, blue, flags;  // flags: 1 (reserved) for entries 0–235, 0 above
};
std::uint32_t* script_palette();   // 256 entries
std::uint32_t* display_palette();  // 256 entries
const SystemPaletteEntry* system_palette();
// The 3-3-2 palette into all three (graphics start-up).
void reset_palettes();
// Called by pal_change when the view page is an 8-bit plane; the display connects its repaint.
using RepaintHook = void (*)();
void set_repaint_hook(RepaintHook hook);

std::uint32_t bi_pal_load(vm::Args args);
std::uint32_t bi_pal_set(vm::Args args);
std::uint32_t bi_pal_get(vm::Args args);
std::uint32_t bi_pal_sets(vm::Args args);
std::uint32_t bi_pal_gets(vm::Args args);
std::uint32_t bi_pal_change(vm::Args args);

// ---- colour_map.cpp: nearest entries and the inverse colour map -------------------------------
// Nearest entry of `count` palette entries to an RGB colour: channels reduced to 6 bits,
// distance 900·dR² + 3481·dG² + 121·dB², lowest index on ties, an exact match ends the scan.
int nearest_entry(const std::uint32_t* entries, int count, std::uint32_t rgb);
// 32768 cells, cell (r5 << 10) | (g5 << 5) | b5 holding a palette index 1–255 once pal_map ran.
std::uint8_t* inverse_colour_map();
// Builds the map from 256 entries (0x00RRGGBB; entry 0 takes no part).
void build_inverse_colour_map(const std::uint32_t* palette);

std::uint32_t bi_pal_map(vm::Args args);

// ---- colour.cpp: colour values and the multiply table ----------------------------------------
// A colour value is 0x00RRGGBB, or 0x01000000 | index into the display palette.
std::uint32_t colour_to_rgb(std::uint32_t value);
// Palette-index values give their index; direct colours the nearest display-palette entry.
std::uint8_t colour_to_index(std::uint32_t value);
int nearest_display_index(std::uint32_t rgb);
// 5-5-5 pixel from RGB: the top 5 bits of each channel, bit 15 clear.
inline std::uint16_t rgb_to_555(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F));
}
// 5-bit field widened to 8 bits by bit replication.
inline std::uint32_t widen5(std::uint32_t c) { return (c << 3) | (c >> 2); }
// multiply[b][j] = (b × j + 128) / 255, 256 × 256 bytes.
const std::uint8_t* multiply_table();
inline std::uint8_t multiply(unsigned b, unsigned j) { return multiply_table()[(b << 8) | j]; }

// ---- fill.cpp: gclear and gfill -----------------------------------------------------------------
// Writes `value` in the plane's own format over the area (clipped to the clip rectangle),
// rows on the row workers; 1- and 4-bit planes are left alone. False when the area is empty.
bool solid_fill(Plane& plane, Rect area, std::uint32_t value);
// Paints 0xAARRGGBB at opacity AA over the area (clipped), rows on the row workers.
bool paint_fill(Plane& plane, Rect area, std::uint32_t colour);
// One pixel painted with the colour's RGB at weight `weight` (0–255), by the fill's rules;
// nothing outside the plane.
void paint_pixel(Plane& plane, std::int32_t x, std::int32_t y, std::uint32_t colour, unsigned weight);
// A 32-bit pixel (B, G, R, A bytes as 0xAARRGGBB) with RGB composited over it at weight a.
std::uint32_t composite32(std::uint32_t pixel, std::uint32_t rgb, unsigned a);

// Paints runs of pixels of one plane with 0xAARRGGBB at opacity AA by the fill's rules. Set
// up once per colour (tables of the per-channel results), then used by one thread.
class SpanPainter {
 public:
  SpanPainter(const Plane& plane, std::uint32_t colour);
  // Columns [x0, x1) of a row (a pointer from Plane::row); the caller clips.
  void paint(std::uint8_t* row, std::int32_t x0, std::int32_t x1);

 private:
  void build_alpha_row(unsigned da);
  void paint_tables(std::uint8_t* row, std::int32_t x0, std::int32_t x1);

  int bpp_;
  unsigned a_;
  std::uint32_t rgb_;
  std::uint8_t table_[3][256] = {};  // per channel (blue, green, red): result for a destination byte
  // 32-bit: results for each destination alpha, built when first met (K depends on it).
  std::uint8_t* alpha_rows_ = nullptr;  // [da][channel][d], a per-thread buffer
  std::uint8_t alpha_[256] = {};
  bool built_[256] = {};
};

std::uint32_t bi_gclear(vm::Args args);
std::uint32_t bi_gfill(vm::Args args);

// ---- line.cpp: gline ----------------------------------------------------------------------------
std::uint32_t bi_gline(vm::Args args);

// ---- polygon.cpp: gpoly -------------------------------------------------------------------------
struct Point {
  std::int32_t x, y;
};
// Fills the polygon by the even-odd rule inside the clip rectangle; false without 3 points.
bool fill_polygon(Plane& plane, const Point* points, std::size_t count, std::uint32_t colour);

std::uint32_t bi_gpoly(vm::Args args);

// ---- pixel.cpp: getpixel and HSV ---------------------------------------------------------------
// Packed HSV: hue in 2048ths of a turn << 16 | saturation << 8 | value.
std::uint32_t read_pixel(const Plane& plane, std::int32_t x, std::int32_t y);  // 0x00RRGGBB, 0 outside
std::uint32_t rgb_to_hsv(std::uint32_t rgb);
std::uint32_t hsv_to_rgb(std::uint32_t hsv);

std::uint32_t bi_getpixel(vm::Args args);
std::uint32_t bi_rgbtohsv(vm::Args args);
std::uint32_t bi_hsvtorgb(vm::Args args);

// ---- startup.cpp: graphics start-up and shutdown -----------------------------------------------
struct GraphicsOptions {
  std::int32_t width = 1280;   // Screen.Width
  std::int32_t height = 720;   // Screen.Height
  std::int32_t depth = 24;     // Screen.Depth
  bool multi_threading = true; // System.MultiThreading
};
// Shuts down whatever ran before, sets up the palettes and the row workers, and creates page 0
// (view and active page) cleared to 0. False when page 0 cannot be created.
bool start(const GraphicsOptions& options);
// Frees the page planes and empties their slots.
void shutdown();

}  // namespace vorane::graphics
