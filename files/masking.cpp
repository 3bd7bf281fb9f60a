// The archive table mask: a 32-bit generator shared by the reader and every writer. Changing
// the constant or the shifts makes every archive written so far unreadable.
#include "files/files.h"

namespace vorane::files {

std::uint32_t mask_step(std::uint32_t& state) {
  state ^= kMaskConstant;
  state ^= (state << 13) ^ (state >> 17) ^ (state << 5);
  return state;
}

}  // namespace vorane::files
