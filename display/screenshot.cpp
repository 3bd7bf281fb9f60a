// Screenshots: the texels (blue, green, red, unused) written as an 8-bit RGB PNG with an sRGB
// chunk, by graphics' PNG writer.
#include "display/display.h"
#include "graphics/image_files.h"

namespace vorane::display {

bool write_screenshot(const std::string& path, const std::uint8_t* texels, int pitch, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // The writer only reads the pixels.
  const graphics::Plane view = graphics::texel_plane(const_cast<std::uint8_t*>(texels), pitch, width, height);
  return graphics::write_png_file(path, view, {0, 0, width, height}, {.opaque = true, .srgb = true});
}

}  // namespace vorane::display
