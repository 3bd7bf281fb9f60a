// Difference data over arbitrary bytes: the input picks a plane (depth, sides, contents), the
// placement point and the header's rectangle from edge values, and the rest is the operation
// stream. Applying it never writes outside the plane's pixels (runs that leave the header's
// rectangle are clipped to the plane, never wrapped into the row padding or the next row), and
// a failed call changes nothing at all.
#include <vector>

#include "fuzz_image_checks.h"

namespace {

constexpr std::uint8_t kCanary = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  fuzzing::start_graphics();
  fuzzing::Input in(data, size);
  static constexpr int kDepths[] = {8, 16, 24, 32, 1, 4};
  const int bpp = kDepths[in.byte() % 6];
  const std::int32_t width = 1 + in.byte() % 40, height = 1 + in.byte() % 24;
  std::unique_ptr<graphics::Plane> p = graphics::create_plane(width, height, bpp);
  fuzzing::check(p != nullptr);
  const std::size_t bytes = static_cast<std::size_t>(p->pitch) * static_cast<std::size_t>(height);
  std::uint8_t* block = vm::ptr<std::uint8_t>(p->pixel_block);
  const std::size_t block_bytes = vm::block_size(p->pixel_block);
  std::memset(block, kCanary, block_bytes);
  for (std::size_t i = 0; i < bytes; ++i) p->bits[i] = static_cast<std::uint8_t>(i * 37);

  const std::int32_t x = in.value(width), y = in.value(height);
  graphics::Rect r{in.value(width), in.value(height), in.value(width), in.value(height)};
  std::vector<std::uint8_t> diff(graphics::kDifferenceHeaderBytes, 0);
  std::memcpy(diff.data(), "DIFF", 4);
  const std::int32_t header_bpp = in.byte() % 16 == 0 ? 24 : bpp;
  std::memcpy(diff.data() + 12, &header_bpp, 4);
  std::memcpy(diff.data() + 16, &r, 16);
  while (!in.empty()) diff.push_back(in.byte());

  const std::vector<std::uint8_t> before(block, block + block_bytes);
  graphics::Rect seen{};
  const bool applied = graphics::apply_difference(*p, x, y, diff, &seen);
  fuzzing::check(std::memcmp(&seen, &r, sizeof r) == 0);
  for (std::size_t i = 0; i < block_bytes; ++i) {
    if (block[i] == before[i]) continue;
    fuzzing::check(applied && bpp >= 8);
    // A changed byte lies in the pixel memory, in a pixel of its row (not the row's padding),
    // and neither above nor left of the placement point: the stream only moves right and down.
    const std::ptrdiff_t offset = block + i - p->bits;
    fuzzing::check(offset >= 0 && static_cast<std::size_t>(offset) < bytes);
    const std::int64_t row = height - 1 - offset / p->pitch;
    const std::int64_t column = (offset % p->pitch) / (bpp / 8);
    fuzzing::check(column < width && column >= x && row >= y);
  }
  graphics::free_plane(p);
  return 0;
}
