// Display state, `update` and the page built-ins. The texels are the screen as the scripts
// last updated it; the window side reads them under the display lock when it shows them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <new>

#include "display/display.h"
#include "platform/platform.h"

namespace vorane::display {
namespace {

// The display's state, all of it: one object per process.
struct State {
  std::mutex lock;                     // the display lock
  DisplayOptions options;
  platform::ZeroedArray<std::uint8_t> texels;  // empty: not started; untouched until drawn
  std::atomic<ShowHook> show{nullptr};
  std::atomic<bool> full_screen{false};
  std::atomic<int> clear{0};           // presentations left that clear the window first
  std::atomic<bool> full_upload{false};
  graphics::Rect changed{0, 0, 0, 0};  // changed since the last show; under `lock`
  int screenshots = 0;                 // numbering of frame-NNNNN.png; under `lock`
  std::atomic<bool> screenshot_failed{false};  // said once; the run ends with a failure status

  // A new run's display (under `lock`): nothing changed or pending, windowed, no screenshots yet.
  void reset() {
    screenshot_failed = false;
    changed = {0, 0, 0, 0};
    full_upload = false;
    full_screen = false;
    clear = 0;
    screenshots = 0;
  }
};
State g_state;

bool empty(const graphics::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

graphics::Rect intersect(const graphics::Rect& a, const graphics::Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

graphics::Rect unite(const graphics::Rect& a, const graphics::Rect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

void save_screenshot() {
  if (g_state.options.screenshot_dir.empty() || g_state.texels.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%05d.png", g_state.screenshots++);
  const std::string path = g_state.options.screenshot_dir + name;
  if (!write_screenshot(path, g_state.texels.data(), texel_pitch(), g_state.options.logical.width, g_state.options.logical.height) &&
      !g_state.screenshot_failed.exchange(true))
    std::fprintf(stderr, "vorane: cannot write the screenshot %s\n", path.c_str());
}

// The screenshot folder is made with its parents; a folder that cannot be made fails the run.
void make_screenshot_dir(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error && !std::filesystem::is_directory(dir)) {
    g_state.screenshot_failed = true;
    std::fprintf(stderr, "vorane: cannot make the screenshot folder %s: %s\n", dir.c_str(), error.message().c_str());
  }
}

// Converts `area` of the view page into the texels (black without a page on the one-to-one
// back-end) and adds it to the changed area. Under g_state.lock.
void convert_view_page(const graphics::Rect& area) {
  const graphics::Plane* page = graphics::plane(graphics::view_page());
  if (page) {
    const graphics::Rect converted = intersect(area, {0, 0, page->width, page->height});
    if (!empty(converted)) convert_to_texels(*page, converted, g_state.texels.data(), texel_pitch());
    g_state.full_upload = false;
  } else if (!g_state.options.accelerated) {
    for (int y = area.top; y < area.bottom; ++y)
      std::fill_n(g_state.texels.data() + static_cast<std::ptrdiff_t>(y) * texel_pitch() + 4 * area.left,
                  4 * (area.right - area.left), std::uint8_t{0});
  }
  g_state.changed = unite(g_state.changed, area);
}

// vpage and apage: a slot above 1023 (unsigned) is reported, an empty one refused quietly.
std::uint32_t choose_page(vm::Args args, const char* message, void (*set)(std::int32_t)) {
  const std::int32_t slot = args.i(0);
  if (static_cast<std::uint32_t>(slot) >= graphics::kPlaneSlots) {
    platform::report_error(1, "%s", message);
    return 0;
  }
  if (!graphics::plane(slot)) return 0;
  set(slot);
  return 1;
}

}  // namespace

bool start(const DisplayOptions& options) {
  std::lock_guard lock(g_state.lock);
  const Size logical = options.logical;
  if (logical.width <= 0 || logical.height <= 0 || logical.width > kLargestScreenSide || logical.height > kLargestScreenSide)
    return false;
  if (!g_state.texels.assign_zeros(static_cast<std::size_t>(logical.width) * static_cast<std::size_t>(logical.height) * 4))
    return false;
  g_state.options = options;
  g_state.reset();
  if (!options.screenshot_dir.empty()) make_screenshot_dir(options.screenshot_dir);
  return true;
}

void stop() {
  std::lock_guard lock(g_state.lock);
  save_screenshot();  // the final frame
  g_state.texels.clear();
}

void set_show_hook(ShowHook hook) { g_state.show = hook; }
std::mutex& display_lock() { return g_state.lock; }
const std::uint8_t* texels() { return g_state.texels.empty() ? nullptr : g_state.texels.data(); }
int texel_pitch() { return 4 * g_state.options.logical.width; }
const DisplayOptions& options() { return g_state.options; }

bool full_screen() { return g_state.full_screen.load(); }
void set_full_screen(bool on) {
  if (on && !g_state.full_screen.load() && g_state.options.accelerated) g_state.clear = 2;
  g_state.full_screen = on;
}
int take_clear() {
  int count = g_state.clear.load();
  while (count > 0 && !g_state.clear.compare_exchange_weak(count, count - 1)) {
  }
  return count;
}
void note_reset() { g_state.full_upload = true; }
bool full_upload_pending() { return g_state.full_upload.load(); }

graphics::Rect whole_screen() { return {0, 0, g_state.options.logical.width, g_state.options.logical.height}; }

bool update(const graphics::Rect* requested) {
  const graphics::Rect screen = whole_screen();
  graphics::Rect area = screen;
  // The one-to-one back-end repaints what it is asked; the accelerated one uploads the whole
  // page once after a reset whatever rectangle comes.
  const bool whole = !requested || (g_state.options.accelerated && g_state.full_upload.load());
  if (!whole) {
    area = intersect(*requested, screen);
    if (empty(area)) return false;
  }
  {
    std::lock_guard lock(g_state.lock);
    if (g_state.texels.empty() || !g_state.options.texels_seen) return true;
    convert_view_page(area);
    save_screenshot();
  }
  if (ShowHook show = g_state.show.load()) show();
  return true;
}

bool screenshot_failed() { return g_state.screenshot_failed.load(); }

bool refresh_from_view_page() {
  // The window thread never waits for the built-in lock (a script holding it may be waiting
  // for the window thread); when a built-in runs, the last update's texels stand in.
  std::unique_lock scripts(vm::builtin_lock(), std::try_to_lock);
  if (!scripts.owns_lock()) return false;
  std::lock_guard lock(g_state.lock);
  if (g_state.texels.empty()) return false;
  convert_view_page(whole_screen());
  return true;
}

void repaint_after_palette_change() {
  if (!g_state.options.accelerated) update(nullptr);
}

graphics::Rect take_changed_area() {
  const graphics::Rect changed = g_state.changed;
  g_state.changed = {0, 0, 0, 0};
  return changed;
}

std::uint32_t bi_vpage(vm::Args args) {
  return choose_page(args, platform::system_message(platform::SystemMessage::view_page_out_of_range), graphics::set_view_page);
}

std::uint32_t bi_apage(vm::Args args) {
  return choose_page(args, platform::system_message(platform::SystemMessage::active_page_out_of_range), graphics::set_active_page);
}

std::uint32_t bi_update(vm::Args args) {
  const std::uint32_t address = args.u(0);
  if (address == 0) return update(nullptr) ? 1 : 0;
  graphics::Rect r;
  if (!vm::read_bytes(address, &r, sizeof r)) return 0;
  return update(&r) ? 1 : 0;
}

std::uint32_t bi_setorg(vm::Args) { return 1; }

}  // namespace vorane::display
