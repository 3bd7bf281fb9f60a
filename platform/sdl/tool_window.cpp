// Windows the engine draws itself: a plain SDL window showing the caller's pixels through its
// surface (software, as the frame window's one-to-one picture).
#include "platform/sdl/library.h"

#include <cstring>

#include "platform/sdl/sdl.h"

namespace vorane::platform {

struct ToolWindow::Impl {
  SDL_Window* window = nullptr;
};

ToolWindow::ToolWindow() = default;

// Centres on the owner's current position and size when there is an owner, otherwise on the
// screen. Example: owner at (100,50) sized 800x600 and a 200x100 tool gives x = 100 + 300 = 400
// and y = 50 + 250 = 300. The window starts hidden and is shown only when options ask.
std::unique_ptr<ToolWindow> ToolWindow::create(const ToolWindowOptions& options, std::string* error) {
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (options.owner) {
    SDL_Window* owner = static_cast<SDL_Window*>(options.owner->native());
    int ox = 0, oy = 0, ow = 0, oh = 0;
    SDL_GetWindowPosition(owner, &ox, &oy);
    SDL_GetWindowSize(owner, &ow, &oh);
    x = ox + (ow - options.size.width) / 2;
    y = oy + (oh - options.size.height) / 2;
  }
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), x, y, options.size.width, options.size.height,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
  // On failure the SDL error text goes to error, when given, and no object is made.
  if (!window) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<ToolWindow> tool(new ToolWindow());
  // impl_ must be set before show, which reads it.
  tool->impl_ = std::make_unique<Impl>();
  tool->impl_->window = window;
  if (options.shown) tool->show(true);
  return tool;
}

ToolWindow::~ToolWindow() {
  // The null checks let a ToolWindow whose Impl was never set be destroyed without an SDL call.
  if (impl_ && impl_->window) SDL_DestroyWindow(impl_->window);
}

std::uint32_t ToolWindow::id() const { return SDL_GetWindowID(impl_->window); }

void ToolWindow::show(bool shown) {
  if (shown) {
    // Showing also raises, so a reshown window comes to the front.
    SDL_ShowWindow(impl_->window);
    SDL_RaiseWindow(impl_->window);
  } else {
    SDL_HideWindow(impl_->window);
  }
}

bool ToolWindow::shown() const { return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_SHOWN) != 0; }

void ToolWindow::raise() { SDL_RaiseWindow(impl_->window); }

bool ToolWindow::present(const std::uint32_t* pixels, WindowSize size) {
  SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
  if (!surface) return false;
  // Wraps the caller's pixels without copying, with rows of width * 4 bytes (320 wide gives 1280),
  // as RGB888.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), size.width, size.height,
                                                           32, size.width * 4, SDL_PIXELFORMAT_RGB888);
  if (!source) return false;
  // With blending off, the blit replaces the window's pixels rather than mixing with them.
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  const bool copied = SDL_BlitSurface(source, nullptr, surface, nullptr) == 0;
  // The wrapper is freed whether or not the blit worked; the window is updated only after a
  // successful blit.
  SDL_FreeSurface(source);
  return copied && SDL_UpdateWindowSurface(impl_->window) == 0;
}

}  // namespace vorane::platform
