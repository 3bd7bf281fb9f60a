// BMP reading over arbitrary bytes: a plane that comes back is no larger than the file (its
// rows are copied byte for byte), nothing was written outside it, and it survives writing and
// reading back pixel for pixel.
#include "fuzz_image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  fuzzing::start_graphics();
  graphics::MemorySource source({data, size});
  std::unique_ptr<graphics::Plane> p = graphics::decode_bmp(source);
  if (!p) return 0;
  fuzzing::check_decoded(*p, size, 1, 1, false);
  fuzzing::check(p->colour_count <= 256);
  if (std::int64_t{p->width} * p->height <= 65536) {
    const std::vector<std::uint8_t> file = graphics::encode_bmp(*p, {0, 0, p->width, p->height});
    graphics::MemorySource again(file);
    std::unique_ptr<graphics::Plane> back = graphics::decode_bmp(again);
    fuzzing::check(back && back->bpp == p->bpp && back->colour_count == p->colour_count);
    std::uint8_t a[4], b[4];
    for (std::int32_t y = 0; y < p->height; ++y)
      for (std::int32_t x = 0; x < p->width; ++x) {
        graphics::row_to_bgr(*p, y, x, 1, 4, a);
        graphics::row_to_bgr(*back, y, x, 1, 4, b);
        fuzzing::check(std::memcmp(a, b, 4) == 0);
      }
    graphics::free_plane(back);
  }
  graphics::free_plane(p);
  return 0;
}
