// The video's picture in the frame window: the media layer asks where the logical screen is
// shown and whether the window is minimised, and hands each new picture to the window thread,
// which keeps it as the presenter's overlay: drawn over the texels by every later show, until
// the file closes. Wake-ups for pictures coalesce: one posted at a time.
#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::PresentationState& presentation = detail::g_state.presentation;

bool same(const platform::PresentArea& a, const platform::PresentArea& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

void show(const media::Picture& picture, media::Area where) {
  if (!presentation.presenter) return;
  const platform::PresentArea area{where.x, where.y, where.width, where.height};
  const bool moved = !same(area, presentation.video_where);
  presentation.video_where = area;
  if (!presentation.presenter->set_overlay(picture.pixels.data(), picture.pitch, {picture.width, picture.height}, area))
    return;
  // One-to-one, a picture that moved uncovers texels; in place, it alone is painted.
  if (presentation.presenter->accelerated()) presentation.presenter->present(picture_area().pixels);
  else if (moved) show_whole_screen();
  else presentation.presenter->paint_overlay();
}

void hide() {
  presentation.video_where = {};
  if (!presentation.presenter) return;
  presentation.presenter->clear_overlay();
  show_whole_screen();
}

void wake() {
  if (presentation.video_wake_posted.exchange(true)) return;
  post_to_window_thread([](std::uint32_t, std::uint32_t) -> std::uint32_t {
    presentation.video_wake_posted.store(false);
    media::show_picture();
    return 0;
  }, 0, 0);
}

}  // namespace

media::Screen video_screen() {
  media::Screen screen;
  screen.presentation = [] {
    const platform::PresentArea a = picture_area().pixels;
    return media::Area{a.x, a.y, a.width, a.height};
  };
  screen.minimised = [] { return presentation.minimised; };
  screen.show = show;
  screen.hide = hide;
  screen.wake = wake;
  return screen;
}

}  // namespace vorane::shell
