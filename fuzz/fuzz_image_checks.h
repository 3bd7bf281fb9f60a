// Shared by the image-decoder fuzz targets: what every plane a decoder returns must satisfy.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "fuzz_input.h"
#include "graphics/image_files.h"
#include "platform/platform.h"

namespace vorane::fuzzing {

inline void start_graphics() {
  static const bool ready = [] {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 0});
    return true;
  }();
  (void)ready;
}

// The plane is what its header says, its size is what the file can justify (at most
// `expansion` plane bytes for each decoded byte, of which each file byte yields at most
// `ratio`; small images always pass), and the decoder wrote nothing outside it: the bytes before the pixels and
// after the last row (zero when the block was made) are still zero, and with `clean_padding`
// so is the padding at the end of each row.
inline void check_decoded(const graphics::Plane& p, std::size_t file_size, std::uint64_t ratio,
                          std::uint64_t expansion, bool clean_padding) {
  check(p.width > 0 && p.height > 0 && p.pitch == graphics::row_pitch(p.width, p.bpp));
  check(p.header->width == p.width && p.header->height == p.height && p.header->bit_count == p.bpp);
  const std::uint64_t bytes = static_cast<std::uint64_t>(p.pitch) * static_cast<std::uint64_t>(p.height);
  check(bytes / expansion <= std::max<std::uint64_t>(graphics::kFreeDecodedBytes, ratio * file_size));
  const std::uint8_t* block = vm::ptr<std::uint8_t>(p.pixel_block);
  const std::uint8_t* end = p.bits + bytes;
  for (const std::uint8_t* b = block; b < p.bits; ++b) check(*b == 0);
  for (const std::uint8_t* b = end; b < block + vm::block_size(p.pixel_block); ++b) check(*b == 0);
  if (!clean_padding) return;
  const std::size_t used = (static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.bpp) + 7) / 8;
  for (std::int32_t y = 0; y < p.height; ++y)
    for (std::size_t i = used; i < static_cast<std::size_t>(p.pitch); ++i) check(p.row(y)[i] == 0);
}

}  // namespace vorane::fuzzing
