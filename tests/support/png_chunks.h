// PNG chunk checksums for tests and fuzz targets that edit PNG files: after a change to a
// chunk, its CRC (CRC-32, reflected, polynomial 0xEDB88320, over type and data) is written
// anew so that libpng reads past its check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorane::testing_support {

inline std::uint32_t png_crc32(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The chunk at byte `at` (length big-endian, type, data, CRC) gets its CRC recomputed.
// Returns its total size, or 0 when the file is too short to hold it.
inline std::size_t fix_chunk_crc(std::vector<std::uint8_t>& png, std::size_t at) {
  if (at + 12 > png.size()) return 0;
  const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
  if (length > png.size() - at - 12) return 0;
  const std::uint32_t crc = png_crc32(png.data() + at + 4, length + 4);
  for (int i = 0; i < 4; ++i) png[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return length + 12;
}

}  // namespace vorane::testing_support
