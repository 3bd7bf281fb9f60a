// display — the view page on screen. `update` converts the view page (or a rectangle of it)
// into the screen texels, a 32-bit image of the logical screen (bytes blue, green, red, x),
// and has the window thread show them: scaled into the viewport by the accelerated back-end,
// one-to-one by the other. Headless there is no window; the texels still follow every update,
// so screenshots work. The display lock serialises the texels between the script thread that
// updates and the window thread that shows them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "graphics/graphics.h"

namespace vorane::display {

struct Size {
  int width = 0, height = 0;
};
struct Viewport {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Viewport&) const = default;
};

// ---- viewport.cpp: where the picture goes in the window -----------------------------------
// Windowed, or without a fixed aspect ratio: the whole client area. Full screen with a fixed
// aspect ratio: the largest Width:Height area of the desktop, centred (ratios in single
// precision, "add 0.5 and truncate").
Viewport viewport(bool full_screen, bool fixed_aspect_ratio, Size client, Size desktop, Size logical);
// How the accelerated back-end scales: filtered, nearest pixel, or the largest whole multiple
// of the logical size that fits (nearest pixel, centred, black around).
enum class Scaling { linear, nearest, integer };
// The picture inside `area` (the client area, in the same units as `fitted`, the viewport
// above): `fitted` itself, or for integer scaling the largest whole multiple that fits the
// area, centred; `fitted` again when not even one whole multiple fits.
Viewport scaled_viewport(Scaling scaling, Viewport fitted, Size area, Size logical);
// A rectangle from one size's units into another's (window points into drawable pixels on a
// HiDPI display, or back): each edge scaled and truncated, so adjacent rectangles stay adjacent.
Viewport rescale(Viewport v, Size from, Size to);

// The display mode of the one-to-one back-end's full screen: the first mode at least the
// logical size, replaced by a later one smaller in both width and height.
std::optional<Size> choose_full_screen_mode(const std::vector<Size>& modes, Size logical);

// ---- upload.cpp: view page to texels -------------------------------------------------------
// Converts `area` of the plane (already inside plane and texels) into the texels, rows over
// the row workers: 32-bit rows are copied, 24-bit pixels give blue, green, red (the fourth
// byte is left), 16-bit go through the 5-5-5 expansion, 8-bit through the display palette;
// other depths convert nothing.
void convert_to_texels(const graphics::Plane& plane, const graphics::Rect& area, std::uint8_t* texels, int texel_pitch);

// ---- screenshot.cpp: the texels as PNG -------------------------------------------------------
// Writes width × height texels as an 8-bit RGB PNG; false on failure.
bool write_screenshot(const std::string& path, const std::uint8_t* texels, int pitch, int width, int height);

// ---- display.cpp: state, update and the page built-ins -------------------------------------
struct DisplayOptions {
  Size logical;
  bool accelerated = true;        // Direct3D
  bool fixed_aspect_ratio = true;
  std::string screenshot_dir;     // empty: none
  // False when nothing looks at the texels (headless without screenshots): updates then skip
  // the conversion, the one cost of a frame that nobody would see.
  bool texels_seen = true;
};
// Has the window side show the texels, synchronously; null headless.
using ShowHook = void (*)();

// The largest screen side in pixels, as large as presentation textures get.
constexpr int kLargestScreenSide = 16384;
// False when the logical screen is empty, larger than kLargestScreenSide on a side, or its
// texels cannot be allocated. Makes the screenshot folder (with its parents).
bool start(const DisplayOptions& options);
// A screenshot (or its folder) could not be written during the run; said once on stderr.
bool screenshot_failed();
// Writes the final frame's screenshot when screenshots are on, then frees the texels.
void stop();
void set_show_hook(ShowHook hook);

// The display lock, and the texels it guards (logical width × height × 4 bytes).
std::mutex& display_lock();
const std::uint8_t* texels();
int texel_pitch();
const DisplayOptions& options();

// Full-screen state and the clear counter (presentations that first clear to black; 2 after
// every accelerated full-screen entry).
bool full_screen();
void set_full_screen(bool on);
int take_clear();  // the counter before this presentation, counted down
// After the window changed size (or its device was reset): the next upload is whole.
void note_reset();
bool full_upload_pending();

// Converts the view page's `area` (the whole page when null or a full upload is due) and shows
// it; false when the area lies outside the logical screen. Screenshots are written here.
bool update(const graphics::Rect* area);
graphics::Rect whole_screen();
// The one-to-one back-end's paint: the texels taken anew from the view page's present pixels
// (no screenshot). False, texels untouched, while a built-in runs or before start.
bool refresh_from_view_page();
// Under the display lock: the texel area changed since the last call (empty: none).
graphics::Rect take_changed_area();
// pal_change's repaint of an 8-bit view page: the one-to-one back-end shows the new colours
// at once, the accelerated one at the next update.
void repaint_after_palette_change();

std::uint32_t bi_vpage(vm::Args args);
std::uint32_t bi_apage(vm::Args args);
std::uint32_t bi_update(vm::Args args);
std::uint32_t bi_setorg(vm::Args args);

}  // namespace vorane::display
