// JPEG reading over arbitrary bytes (premature ends, damaged markers, huge frame sizes): a
// plane that comes back is 8- or 24-bit, no larger than the data can justify, and nothing was
// written outside it or into its row padding. Library errors must come back as a failed load.
#include "fuzz_image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  fuzzing::start_graphics();
  graphics::MemorySource source({data, size});
  std::unique_ptr<graphics::Plane> p = graphics::decode_jpeg(source);
  if (!p) return 0;
  fuzzing::check(p->bpp == 8 || p->bpp == 24);
  fuzzing::check_decoded(*p, size, 64 * 8 * 3 * 32, 1, true);
  graphics::free_plane(p);
  return 0;
}
