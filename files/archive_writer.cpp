// Building archives: members sorted by the lookup's comparison, the entry table masked with
// the shared generator, data laid out after the name block in table order.
#include <algorithm>
#include <numeric>

#include "files/files.h"

namespace vorane::files {
namespace {

// Least significant byte first, matching load_le32 in the reader.
void put_le32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}

}  // namespace

std::optional<std::string> archive_head(const std::vector<ArchiveInput>& members, std::uint32_t seed,
                                        std::vector<std::size_t>& order, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  order.resize(members.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A strict order, so names equal under compare_names end up adjacent and the pairwise check
  // below catches every such pair.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return compare_names(members[a].name, members[b].name) < 0;
  });
  std::uint64_t name_bytes = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string& name = members[order[k]].name;
    // The name block is NUL-separated, so an empty name or an embedded NUL would break
    // offset-based lookup.
    if (name.empty() || name.find('\0') != std::string::npos) return fail("a member name is empty or holds a NUL");
    if (k > 0 && compare_names(members[order[k - 1]].name, name) == 0)
      return fail("two member names differ only in letter case");
    name_bytes += name.size() + 1;
  }

  // Two members "a" and "bc": name_bytes = 2 + 3 = 5, and head_bytes = kArchiveHeaderBytes + 24 +
  // 5.
  const std::uint64_t head_bytes = kArchiveHeaderBytes + 12 * std::uint64_t{members.size()} + name_bytes;
  std::uint64_t data_offset = head_bytes;
  std::vector<std::uint32_t> table;
  std::string names;
  table.reserve(3 * members.size());
  names.reserve(name_bytes);
  for (std::size_t k : order) {
    // The table holds 32-bit offsets: every member must end within 4 GiB.
    if (data_offset + members[k].size > 0xFFFFFFFFu) return fail("the archive would exceed 4 GiB");
    // The name offset is the block length before appending: 0 for "a", then 2 for "bc".
    table.push_back(static_cast<std::uint32_t>(names.size()));
    table.push_back(static_cast<std::uint32_t>(data_offset));
    table.push_back(static_cast<std::uint32_t>(members[k].size));
    names += members[k].name;
    names.push_back('\0');
    data_offset += members[k].size;
  }

  std::string head(kArchiveMagic, sizeof kArchiveMagic);
  head.reserve(head_bytes);
  // mask_step is consumed as count, name bytes, then each table word in order, exactly as
  // read_archive_index unmasks them; any reordering desynchronises the reader.
  std::uint32_t state = seed;
  put_le32(head, seed);
  put_le32(head, static_cast<std::uint32_t>(members.size()) ^ mask_step(state));
  put_le32(head, static_cast<std::uint32_t>(name_bytes) ^ mask_step(state));
  for (std::uint32_t word : table) put_le32(head, word ^ mask_step(state));
  head += names;
  return head;
}

std::optional<std::string> build_archive(const std::vector<std::pair<std::string, std::string>>& members,
                                         std::uint32_t seed, std::string* error) {
  std::vector<ArchiveInput> inputs;
  for (const auto& [name, data] : members) inputs.push_back({name, data.size()});
  std::vector<std::size_t> order;
  std::optional<std::string> archive = archive_head(inputs, seed, order, error);
  // Data is appended in `order`, the sequence in which archive_head gave the offsets.
  if (archive)
    for (std::size_t k : order) *archive += members[k].second;
  return archive;
}

}  // namespace vorane::files
