// Showing the screen texels in the frame window. Accelerated: an SDL renderer with one
// streaming texture of the logical size, the changed area uploaded, the texture drawn into
// the viewport with linear filtering (or the nearest pixel), no wait for the vertical retrace. One-to-one: the
// window's own surface, the texels copied unscaled, centred when the client area is larger.
// A picture over the screen (the video) is drawn after the texels, scaled into its area: a
// texture of its own, or (one-to-one) a copy blitted over every paint. Window thread only.
#include "platform/sdl/sdl.h"

#include "platform/sdl/library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorane::platform {

namespace {

// A GL renderer that rasterises on the processor (no GPU: Mesa's llvmpipe or softpipe) spends
// about twice what SDL's own software renderer does on the same frame: its bilinear quad and
// clear touch every pixel through generic shader code. Asked right after the renderer was
// made, while its context is current.
bool rasterises_on_processor(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned name);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const char* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software Rasterizer"));
}

}  // namespace

struct Presenter::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // accelerated only
  SDL_Texture* texture = nullptr;
  WindowSize logical;
  // The overlay: a texture (accelerated) or the pixels (one-to-one), its size and place.
  bool overlay_shown = false;
  SDL_Texture* overlay_texture = nullptr;
  std::vector<std::uint32_t> overlay_pixels;
  WindowSize overlay_size;
  PresentArea overlay_where;

  // Blits the one-to-one overlay into the surface, inside `clip`.
  void blit_overlay(SDL_Surface* surface, const SDL_Rect& clip);
};

namespace {

// The overlap of two rectangles; zero-sized when they do not meet.
SDL_Rect overlap(const SDL_Rect& a, const SDL_Rect& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (right <= left || bottom <= top) return {0, 0, 0, 0};
  return {left, top, right - left, bottom - top};
}

SDL_Rect rect_of(const PresentArea& a) { return {a.x, a.y, a.width, a.height}; }

bool covers(const SDL_Rect& outer, const SDL_Rect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
         outer.y + outer.h >= inner.y + inner.h;
}

}  // namespace

void Presenter::Impl::blit_overlay(SDL_Surface* surface, const SDL_Rect& clip) {
  SDL_Rect where = rect_of(overlay_where);
  if (!overlay_shown || overlay_pixels.empty() || overlap(where, clip).w == 0) return;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(overlay_pixels.data(), overlay_size.width, overlay_size.height,
                                                           32, 4 * overlay_size.width, SDL_PIXELFORMAT_RGB888);
  if (!source) return;
  SDL_SetClipRect(surface, &clip);
  if (where.w == overlay_size.width && where.h == overlay_size.height) SDL_BlitSurface(source, nullptr, surface, &where);
  else SDL_BlitScaled(source, nullptr, surface, &where);
  SDL_SetClipRect(surface, nullptr);
  SDL_FreeSurface(source);
}


std::unique_ptr<Presenter> Presenter::create(FrameWindow& window, WindowSize logical, bool accelerated,
                                             PresenterFailure* failure, std::string* error, bool smooth) {
  std::unique_ptr<Presenter> presenter(new Presenter());
  presenter->impl_ = std::make_unique<Impl>();
  Impl& impl = *presenter->impl_;
  impl.window = static_cast<SDL_Window*>(window.native());
  impl.logical = logical;
  if (!accelerated) return presenter;
  // Read when the texture is made.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, smooth ? "linear" : "nearest");
  // The best renderer first, then the software one; a renderer named in SDL_RENDER_DRIVER is
  // kept whatever it is.
  impl.renderer = SDL_CreateRenderer(impl.window, -1, 0);
  const char* named = std::getenv("SDL_RENDER_DRIVER");
  if (impl.renderer && !(named && *named) && rasterises_on_processor(impl.renderer)) {
    SDL_DestroyRenderer(impl.renderer);
    impl.renderer = nullptr;
  }
  if (!impl.renderer) impl.renderer = SDL_CreateRenderer(impl.window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl.renderer) {
    if (failure) *failure = PresenterFailure::renderer;
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  impl.texture = SDL_CreateTexture(impl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, logical.width, logical.height);
  if (!impl.texture) {
    if (failure) *failure = PresenterFailure::texture;
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  return presenter;
}

Presenter::Presenter() = default;

Presenter::~Presenter() {
  if (!impl_) return;
  if (impl_->overlay_texture) SDL_DestroyTexture(impl_->overlay_texture);
  if (impl_->texture) SDL_DestroyTexture(impl_->texture);
  if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
}

bool Presenter::accelerated() const { return impl_->renderer != nullptr; }

void Presenter::upload(const std::uint8_t* texels, int pitch, const PresentArea& area) {
  if (!impl_->texture || area.width <= 0 || area.height <= 0) return;
  const SDL_Rect rect{area.x, area.y, area.width, area.height};
  SDL_UpdateTexture(impl_->texture, &rect, texels + static_cast<std::ptrdiff_t>(area.y) * pitch + 4 * area.x, pitch);
}

bool Presenter::present(const PresentArea& viewport) {
  if (!impl_->renderer) return false;
  // The back buffer's contents are undefined after a present: clear it every time, which also
  // paints the letter or pillar boxes.
  // An overlay over the whole window (a full-screen video) hides the clear and the screen.
  const SDL_Rect target{viewport.x, viewport.y, viewport.width, viewport.height};
  const SDL_Rect over = rect_of(impl_->overlay_where);
  const bool overlaid = impl_->overlay_shown && impl_->overlay_texture;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
  if (!overlaid || !covers(over, {0, 0, w, h})) {
    SDL_SetRenderDrawColor(impl_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(impl_->renderer);
    SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, &target);
  }
  if (overlaid) SDL_RenderCopy(impl_->renderer, impl_->overlay_texture, nullptr, &over);
  SDL_RenderPresent(impl_->renderer);
  return true;

}

WindowSize Presenter::pixel_size() const {
  WindowSize size;
  if (!impl_->renderer || SDL_GetRendererOutputSize(impl_->renderer, &size.width, &size.height) != 0)
    SDL_GetWindowSize(impl_->window, &size.width, &size.height);
  return size;
}

bool Presenter::paint(const std::uint8_t* texels, int pitch, const PresentArea& area) {
  SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
  if (!surface) return false;
  // The logical screen sits centred in a larger client area (a full-screen display mode).
  const int ox = std::max(0, (surface->w - impl_->logical.width) / 2);
  const int oy = std::max(0, (surface->h - impl_->logical.height) / 2);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(texels), impl_->logical.width,
                                                           impl_->logical.height, 32, pitch, SDL_PIXELFORMAT_RGB888);
  if (!source) return false;
  SDL_Rect from{area.x, area.y, area.width, area.height};
  SDL_Rect to{area.x + ox, area.y + oy, area.width, area.height};
  SDL_BlitSurface(source, &from, surface, &to);
  SDL_FreeSurface(source);
  impl_->blit_overlay(surface, to);
  return SDL_UpdateWindowSurfaceRects(impl_->window, &to, 1) == 0;
}

bool Presenter::set_overlay(const std::uint8_t* pixels, int pitch, WindowSize size, const PresentArea& where) {
  Impl& m = *impl_;
  if (size.width <= 0 || size.height <= 0) return false;
  if (m.renderer) {
    if (!m.overlay_texture || m.overlay_size.width != size.width || m.overlay_size.height != size.height) {
      if (m.overlay_texture) SDL_DestroyTexture(m.overlay_texture);
      m.overlay_texture =
          SDL_CreateTexture(m.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
      if (!m.overlay_texture) {
        m.overlay_shown = false;
        return false;
      }
    }
    SDL_UpdateTexture(m.overlay_texture, nullptr, pixels, pitch);
  } else {
    m.overlay_pixels.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y)
      std::memcpy(m.overlay_pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width),
                  pixels + static_cast<std::ptrdiff_t>(y) * pitch, 4 * static_cast<std::size_t>(size.width));
  }
  m.overlay_size = size;
  m.overlay_where = where;
  m.overlay_shown = true;
  return true;
}

void Presenter::clear_overlay() {
  Impl& m = *impl_;
  m.overlay_shown = false;
  if (m.overlay_texture) SDL_DestroyTexture(m.overlay_texture);
  m.overlay_texture = nullptr;
  m.overlay_pixels = {};
  m.overlay_size = {};
  m.overlay_where = {};
}

bool Presenter::paint_overlay() {
  SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
  if (!surface || !impl_->overlay_shown) return false;
  const SDL_Rect painted = overlap(rect_of(impl_->overlay_where), {0, 0, surface->w, surface->h});
  if (painted.w == 0) return true;
  impl_->blit_overlay(surface, painted);
  return SDL_UpdateWindowSurfaceRects(impl_->window, &painted, 1) == 0;
}


bool Presenter::read_back(std::vector<std::uint32_t>& pixels, WindowSize& size) const {
  if (impl_->renderer) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(impl_->renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    size = {w, h};
    return SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), 4 * w) == 0;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
  if (!surface) return false;
  SDL_Surface* copy = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB888, 0);
  if (!copy) return false;
  size = {copy->w, copy->h};
  pixels.resize(static_cast<std::size_t>(copy->w) * static_cast<std::size_t>(copy->h));
  for (int y = 0; y < copy->h; ++y)
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(copy->w),
                static_cast<const std::uint8_t*>(copy->pixels) + static_cast<std::ptrdiff_t>(y) * copy->pitch,
                4 * static_cast<std::size_t>(copy->w));
  SDL_FreeSurface(copy);
  return true;
}

}  // namespace vorane::platform
