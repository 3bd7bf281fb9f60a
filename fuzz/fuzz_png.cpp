// PNG reading over arbitrary bytes: a plane that comes back is no larger than the compressed
// data can justify (deflate's 1032:1, times 32 for 1-bit palette data widened to RGBA), holds
// a depth of the colour-type table, and nothing was written outside it or into its row padding.
// Chunk CRCs are recomputed first, so that mutations reach past libpng's CRC check.
#include <vector>

#include "fuzz_image_checks.h"
#include "tests/support/png_chunks.h"

namespace {

// Chunks after the 8-byte signature.
void fix_crcs(std::vector<std::uint8_t>& png) {
  for (std::size_t at = 8, size; (size = vorane::testing_support::fix_chunk_crc(png, at)) != 0;) at += size;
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
