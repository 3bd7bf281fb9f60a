// PNG reading over arbitrary bytes: a plane that comes back is no larger than the compressed
// data can justify (deflate's 1032:1, times 32 for 1-bit palette data widened to RGBA), holds
// a depth of the colour-type table, and nothing was written outside it or into its row padding.
// Chunk CRCs are recomputed first, so that mutations reach past libpng's CRC check.
#include <vector>

#include "fuzz_image_checks.h"

namespace {

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Chunks after the 8-byte signature: length (big-endian), type, data, CRC over type and data.
void fix_crcs(std::vector<std::uint8_t>& png) {
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (length > png.size() - at - 12) return;
    const std::uint32_t crc = crc32(png.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) png[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += length + 12;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  fuzzing::start_graphics();
  std::vector<std::uint8_t> file(data, data + size);
  fix_crcs(file);
  graphics::MemorySource source(file);
  std::unique_ptr<graphics::Plane> p = graphics::decode_png(source);
  if (!p) return 0;
  fuzzing::check(p->bpp == 1 || p->bpp == 8 || p->bpp == 24 || p->bpp == 32);
  fuzzing::check_decoded(*p, size, 1032, 40, true);
  graphics::free_plane(p);
  return 0;
}
