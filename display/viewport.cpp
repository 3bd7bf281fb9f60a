// The viewport of the picture in the window's client area.
#include "display/display.h"

namespace vorane::display {

Viewport viewport(bool full_screen, bool fixed_aspect_ratio, Size client, Size desktop, Size logical) {
  if (!full_screen || !fixed_aspect_ratio || logical.height <= 0 || desktop.height <= 0)
    return {0, 0, client.width, client.height};
  const float m = static_cast<float>(logical.width) / static_cast<float>(logical.height);
  const float t = static_cast<float>(desktop.width) / static_cast<float>(desktop.height);
  int width = desktop.width, height = desktop.height;
  if (m < t) width = static_cast<int>(static_cast<float>(desktop.height) * m + 0.5f);
  else if (m > t) height = static_cast<int>(static_cast<float>(desktop.width) / m + 0.5f);
  return {(desktop.width - width) / 2, (desktop.height - height) / 2, width, height};
}

}  // namespace vorane::display

namespace vorane::display {

std::optional<Size> choose_full_screen_mode(const std::vector<Size>& modes, Size logical) {
  std::optional<Size> chosen;
  for (const Size& mode : modes) {
    if (mode.width < logical.width || mode.height < logical.height) continue;
    if (!chosen || (mode.height < chosen->height && mode.width < chosen->width)) chosen = mode;
  }
  return chosen;
}

}  // namespace vorane::display
