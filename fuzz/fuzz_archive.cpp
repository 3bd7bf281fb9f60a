// Archive reader over arbitrary bytes: a table that validates must keep every promise the
// lookup relies on (names inside the block, members inside the file, strictly ascending
// names), and the binary search must find every member it lists. Each input is read as it is
// and again with its count, name-block size and table words masked first, so that mutations
// reach the plain numbers the mask would otherwise scramble.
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

void check_archive(const std::uint8_t* data, std::size_t size) {
  using namespace vorane::files;
  ArchiveIndex index;
  if (parse_archive(std::span<const std::uint8_t>(data, size), index) != ArchiveStatus::ok) return;
  for (std::size_t k = 0; k < index.count(); ++k) {
    const ArchiveEntry e = index.entry(k);
    check(std::uint64_t{e.offset} + e.size <= size);
    if (k > 0) check(compare_names(index.entry(k - 1).name, e.name) < 0);
    const std::optional<ArchiveEntry> found = index.find(e.name);
    check(found && found->offset == e.offset && found->size == e.size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_archive(data, size);
  if (size < vorane::files::kArchiveHeaderBytes) return 0;
  std::vector<std::uint8_t> masked(data, data + size);
  std::uint32_t state;
  std::memcpy(&state, masked.data() + 8, 4);  // the seed (the format is little-endian, as the host)
  std::uint32_t count = 0;
  for (std::size_t at = 12; at + 4 <= size; at += 4) {
    std::uint32_t word;
    std::memcpy(&word, masked.data() + at, 4);
    if (at == 12) count = word;
    if (at >= 20 && (at - 20) / 12 >= count) break;  // the name block is not masked
    word ^= vorane::files::mask_step(state);
    std::memcpy(masked.data() + at, &word, 4);
  }
  check_archive(masked.data(), masked.size());
  return 0;
}
