// The archive reader: header, masked entry table and name block, validated before use, and
// the binary search over member names.
// Invariants: nothing is allocated before the counts are known to fit in the file; an index
// that passed read_archive_index has every name inside its name block and NUL-terminated,
// every member inside the file, and its names strictly ascending, so the search is exact.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "files/files.h"
#include "platform/platform.h"

namespace vorane::files {
namespace {

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Single bytes as the comparison sees them: ASCII capitals folded to lower case, '/' as '\'
// (either separator finds a member).
constexpr std::array<std::uint8_t, 256> kFolded = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  t['/'] = '\\';
  return t;
}();

// The next comparison unit at s[i]: a folded single byte, or lead << 8 | trail, which is
// above every single byte. Advances i.
std::uint32_t next_unit(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(s[i]);
  if (platform::is_lead_byte(lead) && i + 1 < s.size()) {
    const auto trail = static_cast<std::uint8_t>(s[i + 1]);
    i += 2;
    return std::uint32_t{lead} << 8 | trail;
  }
  ++i;
  return kFolded[lead];
}

}  // namespace

int compare_names(std::string_view a, std::string_view b) {
  // Equal units have equal lengths, so one index serves both names. The fast loop takes the
  // common case (equal bytes, equal folded letters) and leaves everything else to next_unit.
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < common) {
    const auto x = static_cast<std::uint8_t>(a[i]), y = static_cast<std::uint8_t>(b[i]);
    if (x < 0x80 && y < 0x80) {
      if (kFolded[x] != kFolded[y]) return kFolded[x] < kFolded[y] ? -1 : 1;
      ++i;
      continue;
    }
    std::size_t j = i;
    const std::uint32_t u = next_unit(a, i);
    const std::uint32_t v = next_unit(b, j);
    if (u != v) return u < v ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (i < b.size()) return -1;
  return 0;
}

ArchiveEntry ArchiveIndex::entry(std::size_t i) const {
  const std::uint32_t* e = &table_[3 * i];
  return {std::string_view(names_.c_str() + e[0]), e[1], e[2]};
}

std::optional<ArchiveEntry> ArchiveIndex::find(std::string_view member) const {
  std::int64_t low = 0, high = static_cast<std::int64_t>(count()) - 1;
  while (low <= high) {
    const std::int64_t middle = (low + high) / 2;
    const ArchiveEntry e = entry(static_cast<std::size_t>(middle));
    const int order = compare_names(member, e.name);
    if (order < 0)
      high = middle - 1;
    else if (order > 0)
      low = middle + 1;
    else
      return e;
  }
  return std::nullopt;
}

ArchiveStatus read_archive_index(const std::function<bool(void*, std::size_t)>& read_exact, std::uint64_t file_size,
                                 ArchiveIndex& index) {
  std::uint8_t header[kArchiveHeaderBytes];
  if (!read_exact(header, sizeof header) || std::memcmp(header, kArchiveMagic, sizeof kArchiveMagic) != 0)
    return ArchiveStatus::damaged;
  std::uint32_t state = load_le32(header + 8);
  const std::uint32_t count = load_le32(header + 12) ^ mask_step(state);
  const std::uint32_t name_bytes = load_le32(header + 16) ^ mask_step(state);
  // 64-bit sums: 12 × count cannot wrap, so a huge count is simply more than the file holds.
  const std::uint64_t table_bytes = std::uint64_t{count} * 12;
  if (kArchiveHeaderBytes + table_bytes + name_bytes > file_size) return ArchiveStatus::damaged;
  if (count > 0 && name_bytes == 0) return ArchiveStatus::damaged;

  try {
    index.table_.assign(std::size_t{count} * 3, 0);
    index.names_.assign(name_bytes, '\0');
  } catch (const std::bad_alloc&) {
    index.table_.clear();
    index.names_.clear();
    return ArchiveStatus::no_memory;
  }
  if (!read_exact(index.table_.data(), table_bytes) || !read_exact(index.names_.data(), name_bytes))
    return ArchiveStatus::damaged;
  for (std::uint32_t& word : index.table_) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    word = load_le32(bytes) ^ mask_step(state);
  }

  // Every name must end inside the block: with a NUL last, a scan from any offset stops there.
  if (count > 0 && index.names_.back() != '\0') return ArchiveStatus::damaged;
  std::string_view previous;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t* e = &index.table_[3 * i];
    if (e[0] >= name_bytes || std::uint64_t{e[1]} + e[2] > file_size) return ArchiveStatus::damaged;
    const std::string_view name(index.names_.c_str() + e[0]);
    if (i > 0 && compare_names(previous, name) >= 0) return ArchiveStatus::damaged;
    previous = name;
  }
  return ArchiveStatus::ok;
}

ArchiveStatus parse_archive(std::span<const std::uint8_t> bytes, ArchiveIndex& index) {
  std::size_t position = 0;
  return read_archive_index(
      [&](void* out, std::size_t n) {
        if (n > bytes.size() - position) return false;
        if (n > 0) std::memcpy(out, bytes.data() + position, n);
        position += n;
        return true;
      },
      bytes.size(), index);
}

}  // namespace vorane::files
