// LZW expansion over arbitrary bytes: never more output than the header's size, the same
// answer whether the stream arrives whole or in small refills, and whatever expands compresses
// and expands back to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "files/files.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane::files;
  const std::span<const std::uint8_t> file(data, size);
  const std::optional<std::vector<std::uint8_t>> whole = expand(file);
  if (size < kPackHeaderBytes) return 0;

  // The same stream through the buffered reader, refilled a few bytes at a time (the chunk
  // size taken from the input), into a block of the header's size when that is small.
  const std::uint32_t declared = std::uint32_t{data[4]} << 24 | std::uint32_t{data[5]} << 16 |
                                 std::uint32_t{data[6]} << 8 | data[7];
  const bool is_pack = std::memcmp(data, "\x61\x63\x70\x00", 4) == 0;
  if (is_pack && declared <= expansion_bound(size - kPackHeaderBytes) && declared <= (1u << 22)) {
    std::size_t position = kPackHeaderBytes;
    const std::size_t chunk = 1 + data[size - 1] % 7;
    BitReader reader([&](std::uint8_t* out, std::size_t capacity) {
      const std::size_t n = std::min({chunk, capacity, size - position});
      std::memcpy(out, data + position, n);
      position += n;
      return n;
    });
    std::vector<std::uint8_t> out(declared);
    const bool expanded = expand_codes(reader, out);
    check(expanded == whole.has_value());
    if (whole) check(out == *whole);
  }
  if (whole) {
    check(expand(compress(*whole)) == whole);
  }
  return 0;
}
