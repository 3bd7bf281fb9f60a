// The window side of the display: the presenter made for the frame window, showing the screen
// texels when a script updates (on the window thread, the script waiting), when the window
// needs painting and after it changed size.
#include <algorithm>
#include <cstdio>

#include "display/display.h"
#include "input/input.h"
#include "media/media.h"
#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::PresentationState& presentation = detail::g_state.presentation;


// A new presenter for the window; a failure is reported and leaves the window black. A
// renderer that cannot be made at start-up is the display's failed initialisation; made again
// after its device was lost, the device's.
void make_presenter(platform::WindowSize logical, bool after_device_loss) {
  platform::PresenterFailure failure = platform::PresenterFailure::none;
  std::string why;
  presentation.presenter = platform::Presenter::create(*presentation.window, logical, presentation.accelerated, &failure, &why,
                                                       presentation.scaling == display::Scaling::linear);
  if (presentation.presenter) return;
  using platform::SystemMessage;
  SystemMessage message = after_device_loss ? SystemMessage::device_lost_renderer : SystemMessage::renderer_failed;
  if (failure == platform::PresenterFailure::texture) message = SystemMessage::texture_failed;
  platform::report_text(1, platform::system_message(message));
}

platform::PresentArea area_of(const graphics::Rect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

PictureArea picture_area() {
  const platform::WindowSize client = presentation.window->client_size();
  const display::DisplayOptions& options = display::options();
  const display::Size logical = options.logical;
  if (!presentation.accelerated || !presentation.presenter) {
    const platform::PresentArea a{std::max(0, (client.width - logical.width) / 2), std::max(0, (client.height - logical.height) / 2),
                                  logical.width, logical.height};
    return {a, a};
  }
  const platform::WindowSize drawable = presentation.presenter->pixel_size();
  const display::Size pixels{drawable.width, drawable.height}, points{client.width, client.height};
  const display::Viewport fitted = display::viewport(display::full_screen(), options.fixed_aspect_ratio, pixels, pixels, logical);
  const display::Viewport vp = display::scaled_viewport(presentation.scaling, fitted, pixels, logical);
  const display::Viewport in_points = display::rescale(vp, pixels, points);
  return {{in_points.x, in_points.y, in_points.width, in_points.height}, {vp.x, vp.y, vp.width, vp.height}};
}

namespace {

// Window thread. Accelerated: the changed texels into the texture, the texture into the
// viewport; one-to-one: the changed texels into the window.
std::uint32_t show_now(std::uint32_t whole, std::uint32_t) {
  if (!presentation.presenter || !presentation.window) return 0;
  std::lock_guard lock(display::display_lock());
  const std::uint8_t* texels = display::texels();
  if (!texels) return 0;
  graphics::Rect changed = display::take_changed_area();
  if (whole) changed = display::whole_screen();
  const int pitch = display::texel_pitch();
  if (!presentation.presenter->accelerated()) return presentation.presenter->paint(texels, pitch, area_of(changed)) ? 1 : 0;
  presentation.presenter->upload(texels, pitch, area_of(changed));
  display::take_clear();
  return presentation.presenter->present(picture_area().pixels) ? 1 : 0;
}

}  // namespace

void show_for_script() { run_on_window_thread(show_now, 0, 0); }

void show_whole_screen() { show_now(1, 0); }

bool start_display(const Config& config, platform::FrameWindow* window, const std::string& screenshot_dir) {
  const Settings& s = config.settings;
  if (!display::start({.logical = {s.width, s.height},
                       .accelerated = s.direct3d != 0,
                       .fixed_aspect_ratio = s.fixed_aspect_ratio != 0,
                       .screenshot_dir = screenshot_dir,
                       .texels_seen = window != nullptr || !screenshot_dir.empty()}))
    return false;
  if (!window) return true;
  presentation.window = window;
  presentation.accelerated = s.direct3d != 0;
  const std::optional<display::Scaling> scaling = player::parse_scaling(s.scaling);
  if (!scaling)
    std::fprintf(stderr, "vorane: Screen.Scaling \"%s\" is none of linear, nearest, integer; linear it is\n",
                 platform::cp932_to_utf8_lossy(s.scaling).c_str());
  presentation.scaling = scaling.value_or(display::Scaling::linear);
  make_presenter({s.width, s.height}, false);
  return true;
}

void stop_display() {
  presentation.presenter.reset();
  presentation.window = nullptr;
  display::stop();
}

// The one-to-one paint copies from the view page as it is now, not as the last update left it.
void repaint_window() {
  if (presentation.presenter && !presentation.presenter->accelerated()) display::refresh_from_view_page();
  show_now(1, 0);
}

void window_resized() {
  display::note_reset();
  follow_picture_area(false);
  show_now(1, 0);
}

void follow_picture_area(bool minimised) {
  if (!presentation.window) return;
  const platform::PresentArea a = minimised ? platform::PresentArea{} : picture_area().points;
  input::set_presentation({a.x, a.y, a.width, a.height});
  presentation.minimised = minimised;
  media::screen_changed();  // the video's picture follows the screen
}

void renderer_reset(bool device_lost) {
  if (!presentation.window) return;
  if (device_lost) {
    presentation.presenter.reset();
    make_presenter({display::options().logical.width, display::options().logical.height}, true);
  }
  window_resized();
}

}  // namespace vorane::shell
