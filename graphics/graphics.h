// graphics — planes and palettes, colour conversions, drawing primitives. Pixel memory, plane
// headers and colour tables live in the script address space (scripts read them through
// ginfo) and never move; the geometry that bounds every write is kept host-side, so a script
// that scribbles over a header cannot make the engine write outside a plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>
#include <span>
#include <string_view>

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

// A 32-bit plane over host memory for the engine's own windows (the debug output, message
// boxes): outside the plane table and the script address space. Drawing functions take
// `plane`; `top_down` gives its pixels as a window shows them.
class HostPlane {
 public:
  HostPlane(std::int32_t width, std::int32_t height);
  HostPlane(const HostPlane&) = delete;
  HostPlane& operator=(const HostPlane&) = delete;
  Plane& plane() { return plane_; }
  // Pixels 0x00RRGGBB, rows top to bottom.
  const std::vector<std::uint32_t>& top_down();

 private:
  std::vector<std::uint8_t> pixels_;
  PlaneRecord record_{};
  BitmapHeader header_{};
  Plane plane_;
  std::vector<std::uint32_t> top_down_;
};

// Bytes per row of a width at a depth; -1 when it does not fit 31 bits.
std::int64_t row_pitch(std::int64_t width, int bpp);
// A new plane: zero pixels, the default colour table (or `colour_count` entries of it, for
// loaders; -1 takes the depth's full table), clip = the whole plane. Null when the depth is
// not 1/4/8/16/24/32, a side is not positive, the pixel memory would reach 2 GiB (row offsets
// are 32-bit signed), or the script address space has no room.
std::unique_ptr<Plane> create_plane(std::int32_t width, std::int32_t height, int bpp, int colour_count = -1);
// The same for a decoder that writes every pixel byte of every row before the plane is seen
// (8 bits a pixel or more; a failed decode frees the plane): only the bytes it does not write
// are zeroed (the lead and each row's padding), so a block reused warm is not cleared twice.
std::unique_ptr<Plane> create_plane_for_decoder(std::int32_t width, std::int32_t height, int bpp, int colour_count = -1);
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
// A colour value in the raw colour bits of a plane of this depth: the index for 8 bits, the
// 5-5-5 pixel for 16, RGB above (how keys meet pixels).
std::uint32_t key_in_format(std::uint32_t value, int bpp);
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
  void paint_runs(std::uint8_t* row, std::int32_t x0, std::int32_t x1);
  void paint_tables(std::uint8_t* row, std::int32_t x0, std::int32_t x1);

  int bpp_;
  unsigned a_;
  std::uint32_t rgb_;
  std::uint8_t table_[3][256] = {};  // per channel (blue, green, red): result for a destination byte
  std::uint8_t shares_[192] = {};    // 8 and 24 bits: the colour's share of each byte, 3 channels repeated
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

// ---- blend_tables.cpp: the blend tables --------------------------------------------------------
// 256 × 256 byte tables, entry [row][column] at (row << 8) | column; in the table modes the row
// is the source channel and the column the destination channel.
enum class BlendTable : std::uint8_t { multiply, alpha_ratio, overlay, soft_light, hard_light, dodge, burn };
// Builds every table once (later calls do nothing); false when the memory is not there, and
// then no table exists and the blits that need one draw nothing.
bool build_blend_tables();
void free_blend_tables();
bool blend_tables_ready();
// Null until built.
const std::uint8_t* blend_table(BlendTable table);
// 32768 entries: 5-5-5 value → 0x00RRGGBB, each field widened as floor(c × 255 / 31).
const std::uint32_t* expansion_555();
// clamp_table()[i] = clamp(i, 0, 255) for i in −256..511.
const std::uint8_t* clamp_table();

// ---- blend_modes.cpp: the blend record, mode normalisation, blend settings ----------------------
// The 12-byte record scripts pass by address (null = all fields 0, mode 0 copy).
struct BlendRecord {
  std::uint8_t mode;      // 0–36, BlendMode
  std::uint8_t selector;  // channel_copy: channel mask (bit 0 blue, 1 green, 2 red, 3 alpha); table_tint_alpha: table 1–6
  std::uint8_t level;     // opacity
  std::uint8_t param;     // second strength
  std::uint32_t colour_a; // colour value: the key
  std::uint32_t colour_b; // colour value: tint or paint colour
};
static_assert(sizeof(BlendRecord) == 12 && offsetof(BlendRecord, colour_a) == 4 && offsetof(BlendRecord, colour_b) == 8);

// What a blend mode reads and how the engines treat it (blend_modes.def says which mode has which).
enum BlendModeFlag : std::uint32_t {
  kUsesSelector = 1u << 0,
  kLevelGated = 1u << 1,
  kUsesParam = 1u << 2,
  kUsesKey = 1u << 3,
  kUsesColour = 1u << 4,
  kSourceKeyed = 1u << 5,
  kDestinationKeyed = 1u << 6,
  kReadsSourceAlpha = 1u << 7,
  kReadsDestinationAlpha = 1u << 8,
  kNoIndexedSource = 1u << 9,
  kNoIndexedDestination = 1u << 10,
  kIndexedSourceOnly = 1u << 11,
  kMaskable = 1u << 12,
  kNeverFiltered = 1u << 13,
};

// The blend modes by name (blend_modes.def).
enum class BlendMode : std::uint8_t {
#define VORANE_BLEND_MODE(number, name, flags, meaning) name = number,
#include "graphics/blend_modes.def"
#undef VORANE_BLEND_MODE
};

struct BlendModeInfo {
  BlendMode mode;
  const char* name;
  std::uint32_t flags;
  const char* meaning;
};
// Indexed by mode number.
inline constexpr BlendModeInfo kBlendModeInfo[] = {
#define VORANE_BLEND_MODE(number, name, flags, meaning) {BlendMode::name, #name, flags, meaning},
#include "graphics/blend_modes.def"
#undef VORANE_BLEND_MODE
};
constexpr int kBlendModes = static_cast<int>(std::size(kBlendModeInfo));
constexpr int kKernelModes = static_cast<int>(BlendMode::overlay_alpha) + 1;  // modes after normalisation
static_assert(kBlendModes == 37);
constexpr bool mode_has(BlendMode mode, std::uint32_t flags) {
  return (kBlendModeInfo[static_cast<int>(mode)].flags & flags) != 0;
}
constexpr bool mode_has(int mode, std::uint32_t flags) {
  return mode >= 0 && mode < kBlendModes && (kBlendModeInfo[mode].flags & flags) != 0;
}
constexpr int mode_number(BlendMode mode) { return static_cast<int>(mode); }

struct NormalisedBlend {
  BlendRecord record{};   // record.mode is the kernel mode 0–28
  BlendTable table = BlendTable::overlay;  // table_tint_alpha, overlay, overlay_alpha: the current blend table
  bool maskable = false;  // kMaskable modes draw through the mask table when a mask exists
};
// False when the blit draws nothing and returns 0: mode ≥ 37, level 0 in a kLevelGated mode,
// channel_copy with no channel selected. fade / keyed_fade at level 255 become copy /
// source_keyed_copy, tinted_alpha at param 0 becomes alpha, table_tint_alpha with a bad
// selector or param 0 becomes alpha (unmasked), the table modes 29–36 become overlay /
// overlay_alpha with their table.
bool normalise_blend(const BlendRecord& in, NormalisedBlend& out);
// The record at a script address (null → zeros); false when it is not readable.
bool read_blend_record(std::uint32_t address, BlendRecord& out);

// Pixel formats, in the one order used everywhere: the four plane formats by bytes per pixel
// (value = bytes − 1; 16-bit planes are 5-5-5), then 5-6-5, which only the blitter handles.
enum class PixelFormat : std::uint8_t { indexed8, rgb555, rgb24, rgb32, rgb565 };
constexpr int kPlaneFormats = 4;
constexpr int kFormatPairs = kPlaneFormats * kPlaneFormats;
constexpr int bytes_per_pixel(PixelFormat f) { return f == PixelFormat::rgb565 ? 2 : static_cast<int>(f) + 1; }
// The plane format of a depth of 8, 16, 24 or 32 bits.
constexpr PixelFormat plane_format(int bpp) { return static_cast<PixelFormat>(bpp / 8 - 1); }
// Format pair of a source and a destination plane format: 4 × source + destination.
constexpr int format_pair(PixelFormat source, PixelFormat destination) {
  return static_cast<int>(source) * kPlaneFormats + static_cast<int>(destination);
}
constexpr int format_pair(int source_bpp, int destination_bpp) {
  return format_pair(plane_format(source_bpp), plane_format(destination_bpp));
}
constexpr PixelFormat pair_source(int pair) { return static_cast<PixelFormat>(pair / kPlaneFormats); }
constexpr PixelFormat pair_destination(int pair) { return static_cast<PixelFormat>(pair % kPlaneFormats); }

// The color_mapping system variable (8-bit sources into 8-bit planes blend colours through the
// inverse colour map when non-zero) and the MMX setting (same-size fast paths through the
// blitter). Set by start() and, for color_mapping, by setsystem at run time.
void set_color_mapping(std::int32_t value);
std::int32_t color_mapping();
void set_mmx(bool on);
bool mmx();

// ---- scaled_blit.cpp: the scaled blit ---------------------------------------------------------
// Nearest-pixel scaling of the source rectangle (null = whole source) into the destination
// rectangle (null = whole destination); right < left mirrors and bottom < top flips (a swap on
// either side toggles). Clipped to the source plane (and the mask plane, whose bytes stand in
// for the source alpha of the kMaskable modes) and the destination's clip rectangle. False when
// nothing is to be drawn; true also when the mode has no kernel for the format pair.
// The blits take `pieces`: parts of the destination's clip rectangle to draw only inside, with
// one set-up for all (none: the whole clip). Each blit's pixels do not depend on how it is
// clipped, so the pieces of a draw equal the whole draw there.
bool scaled_blit(Plane& destination, const Rect* destination_rect, const Plane& source, const Rect* source_rect,
                 const Plane* mask, const BlendRecord& blend, std::span<const Rect> pieces = {});

// ---- copy_blit.cpp: gcopy and the plain copy ----------------------------------------------------
// Mode-0 copy of width × height pixels from (sx, sy) to (x, y), clipped to the destination's
// clip rectangle and the source plane. Equal depths copy rows (indices unchanged), 32→24 drops
// alpha, 24→32 sets alpha 255, other pairs convert through convert_copy. False when empty.
bool plain_copy(Plane& destination, std::int32_t x, std::int32_t y, const Plane& source, std::int32_t sx,
                std::int32_t sy, std::int32_t width, std::int32_t height);
// gcopy: the source rectangle (null = whole source) drawn at (x, y) with the blend, the source
// slot's attached plane as mask.
bool copy_blit(std::int32_t destination_slot, std::int32_t x, std::int32_t y, std::int32_t source_slot,
               const Rect* source_rect, const BlendRecord& blend, std::span<const Rect> pieces = {});

std::uint32_t bi_gcopy(vm::Args args);

// ---- rotated_blit.cpp: the rotated and filtered rotated blits, gblit and gblita ------------------
// The destination rectangle (null = whole plane; right < left mirrors, bottom < top flips, a
// swap on the source side toggles) turned by `angle` (2048 units per turn) about its centre,
// drawn into its rotated bounding box inside the clip rectangle; nearest-pixel or bilinear
// sampling of the source rectangle clipped to the source (and mask) plane. False when nothing
// is to be drawn; true also when the mode has no kernel for the format pair.
bool rotated_blit(Plane& destination, const Rect* destination_rect, const Plane& source, const Rect* source_rect,
                  const Plane* mask, const BlendRecord& blend, std::int32_t angle, bool filtered,
                  std::span<const Rect> pieces = {});

std::uint32_t bi_gblit(vm::Args args);
std::uint32_t bi_gblita(vm::Args args);

// ---- image_load.cpp, image_save.cpp, difference_image.cpp: image files ------------------------
// PNG, JPEG and BMP by the name's last four characters without regard to case: ".png", ".jpg";
// anything else (".jpeg" too) is BMP. Codecs and their sources are in image_files.h.
enum class ImageFormat : std::uint8_t { bmp, png, jpeg };
ImageFormat image_format(std::string_view name);
// The file (script path, through the file layer) as a new plane; BMP planes keep the name in
// file_name. Null when it cannot be read; no message.
std::unique_ptr<Plane> load_image(std::string_view name);
// The rectangle (null: whole plane), intersected with the plane, written to a plain file;
// false when that is empty or the file cannot be written; no message.
bool save_image(std::string_view name, const Plane& plane, const Rect* rect);

std::uint32_t bi_gload(vm::Args args);
std::uint32_t bi_gsave(vm::Args args);
std::uint32_t bi_dload(vm::Args args);
std::uint32_t bi_dcopy(vm::Args args);

// ---- startup.cpp, state.cpp: graphics start-up, shutdown and reset ------------------------------
struct GraphicsOptions {
  std::int32_t width = 1280;   // Screen.Width
  std::int32_t height = 720;   // Screen.Height
  std::int32_t depth = 24;     // Screen.Depth
  bool multi_threading = true; // System.MultiThreading
  bool mmx = true;             // System.MMX (the shell passes 0 on a processor without MMX)
  std::int32_t color_mapping = 0;  // the color_mapping system variable's starting value
};
// Shuts down whatever ran before, builds the blend tables (once per process), takes the blend
// settings, sets up the palettes and the row workers, and creates page 0 (view and active
// page) cleared to 0. False when page 0 cannot be created.
bool start(const GraphicsOptions& options);
// Frees the page planes and empties their slots.
void shutdown();
// Everything graphics keeps back to the state a run starts from (state.h): every plane and link
// freed (clear_plane_table), view and active page 0, the palettes the 3-3-2 palette
// (reset_palettes), the inverse colour map empty, color_mapping 0, MMX on, the fill tier
// unchosen. The blend tables (built once) and the display's repaint hook stay.
void reset();

}  // namespace vorane::graphics
