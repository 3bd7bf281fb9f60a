// Archives from and to folders, for vorane-tool: member names are the files' paths relative
// to the folder, in code page 932 with '\' separators. Extraction refuses names that would
// leave the target folder before it writes anything.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "files/files.h"
#include "platform/platform.h"

namespace vorane::files {
namespace {

namespace fs = std::filesystem;

// 1 MiB. copy_bytes allocates min(size, this), so a small member costs only its own size and an
// empty one allocates nothing.
constexpr std::size_t kCopyChunk = 1 << 20;

// Always false, so every failing path can read `return fail(...)`; the message is dropped when
// error is null.
bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// FNV-1a over the names: the same tree always gets the same seed, hence the same bytes.
std::uint32_t seed_for(const std::vector<ArchiveInput>& members) {
  // Each name is followed by '\n', so {"ab", "c"} and {"a", "bc"} hash differently. Sizes and
  // contents are not hashed.
  std::uint32_t hash = 2166136261u;
  for (const ArchiveInput& m : members)
    for (unsigned char c : m.name + '\n') hash = (hash ^ c) * 16777619u;
  return hash;
}

// Copies exactly `size` bytes from `in` to `out`.
bool copy_bytes(std::istream& in, std::ostream& out, std::uint64_t size) {
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk)));
  while (size > 0) {
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(size, chunk.size()));
    // istream::read fails on a short read, so a source shorter than its recorded size is an error,
    // not a short member.
    if (!in.read(chunk.data(), n) || !out.write(chunk.data(), n)) return false;
    size -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// The stream stays open beside the index so that extraction seeks within the same file the table
// was read from.
struct OpenArchive {
  std::ifstream in;
  ArchiveIndex index;
};

bool open_archive(const std::string& path, OpenArchive& archive, std::string* error) {
  archive.in.open(path, std::ios::binary);
  std::error_code ec;
  // The filesystem's size bounds every count and member extent that read_archive_index accepts.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!archive.in || ec) return fail(error, "cannot open " + path);
  const ArchiveStatus status = read_archive_index(
      [&](void* out, std::size_t n) {
        return static_cast<bool>(archive.in.read(static_cast<char*>(out), static_cast<std::streamsize>(n)));
      },
      size, archive.index);
  if (status == ArchiveStatus::no_memory) return fail(error, path + ": out of memory reading the table");
  if (status != ArchiveStatus::ok) return fail(error, path + ": not an archive, or a damaged one");
  return true;
}

}  // namespace

bool create_archive_from_tree(const std::string& out_path, const std::string& directory, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return fail(error, directory + " is not a folder");
  const fs::path output = fs::weakly_canonical(out_path, ec);
  std::vector<ArchiveInput> members;
  std::vector<fs::path> sources;
  for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // weakly_canonical on both sides matches the output path even when it was given in relative
    // form.
    if (fs::weakly_canonical(it->path(), ec) == output) continue;  // an older copy of the archive itself
    const std::string relative = fs::relative(it->path(), directory, ec).generic_string();
    // A literal '\' would be read back as a separator, since names use '\' and compare_names folds
    // '/' to it.
    if (relative.find('\\') != std::string::npos)
      return fail(error, "member name holds a backslash, which would read as a separator: " + relative);
    std::optional<std::string> name = platform::to_script_path(relative);
    if (!name) return fail(error, "member name cannot be written in code page 932: " + relative);
    // members and sources are parallel: index k in `order` picks both the recorded size and the
    // file to copy.
    members.push_back({std::move(*name), static_cast<std::uint64_t>(it->file_size(ec))});
    sources.push_back(it->path());
  }
  if (ec) return fail(error, directory + ": " + ec.message());

  // This byte-wise sort feeds only the seed, so directory iteration order cannot change the
  // output. archive_head orders the members itself.
  std::vector<std::size_t> by_name(members.size());
  for (std::size_t k = 0; k < by_name.size(); ++k) by_name[k] = k;
  std::sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) { return members[a].name < members[b].name; });
  std::vector<ArchiveInput> sorted;
  for (std::size_t k : by_name) sorted.push_back(members[k]);

  std::vector<std::size_t> order;
  std::string why;
  // archive_head fills `order` before any check, so it is complete even on failure. On the 4 GiB
  // error no neighbours compare equal, and the message stays as returned.
  const std::optional<std::string> head = archive_head(members, seed_for(sorted), order, &why);
  if (!head) {
    // Name the pair that collides: neighbours once sorted by the lookup's comparison.
    for (std::size_t k = 1; k < order.size(); ++k)
      if (compare_names(members[order[k - 1]].name, members[order[k]].name) == 0)
        why += ": " + platform::cp932_to_utf8_lossy(members[order[k - 1]].name) + " and " +
               platform::cp932_to_utf8_lossy(members[order[k]].name);
    return fail(error, why);
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(head->data(), static_cast<std::streamsize>(head->size())))
    return fail(error, "cannot write " + out_path);
  // Members are written in `order`, the order in which archive_head assigned their offsets, and
  // each is copied at the size recorded during the scan.
  for (std::size_t k : order) {
    std::ifstream in(sources[k], std::ios::binary);
    if (!copy_bytes(in, out, members[k].size)) return fail(error, "cannot copy " + sources[k].string());
  }
  // Closing flushes the buffer, so a write error held until now still fails the call.
  out.close();
  if (!out) return fail(error, "cannot write " + out_path);
  return true;
}

std::optional<std::vector<std::pair<std::string, std::uint32_t>>> list_archive(const std::string& path,
                                                                                std::string* error) {
  OpenArchive archive;
  if (!open_archive(path, archive, error)) return std::nullopt;
  std::vector<std::pair<std::string, std::uint32_t>> list;
  for (std::size_t k = 0; k < archive.index.count(); ++k) {
    const ArchiveEntry e = archive.index.entry(k);
    // Table order, which is compare_names order. The conversion is lossy because this list is only
    // for display.
    list.emplace_back(platform::cp932_to_utf8_lossy(e.name), e.size);
  }
  return list;
}

bool extract_archive_to_tree(const std::string& path, const std::string& directory, std::string* error) {
  OpenArchive archive;
  if (!open_archive(path, archive, error)) return false;
  std::vector<fs::path> targets;
  // First pass: every name is converted and checked before the second pass opens any file.
  for (std::size_t k = 0; k < archive.index.count(); ++k) {
    const std::string_view name = archive.index.entry(k).name;
    const std::optional<std::string> utf8 = platform::cp932_to_utf8(name);
    if (!utf8) return fail(error, "member name is not code page 932: " + platform::cp932_to_utf8_lossy(name));
    // After conversion every '\' and '/' is a separator: trail bytes are inside characters now.
    fs::path target = directory;
    std::size_t start = 0;
    for (;;) {
      // "a\b" gives "a" then "b"; "a\..\b" stops at ".."; a leading, doubled or trailing separator
      // yields an empty part, so "\x", "a\\b" and "a\" are all refused.
      const std::size_t end = utf8->find_first_of("\\/", start);
      const std::string part = utf8->substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (part.empty() || part == "." || part == "..")
        return fail(error, "member name would leave the folder: " + *utf8);
      target /= part;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    targets.push_back(std::move(target));
  }
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const ArchiveEntry e = archive.index.entry(k);
    std::error_code ec;
    // The error is ignored here: if the folder is missing, the open below fails and is reported.
    fs::create_directories(targets[k].parent_path(), ec);
    std::ofstream out(targets[k], std::ios::binary | std::ios::trunc);
    // clear() first, because seekg does nothing on a stream with failbit set.
    archive.in.clear();
    // read_archive_index checked offset + size against the file size. An empty member reads
    // nothing.
    archive.in.seekg(e.offset);
    if (!out || !copy_bytes(archive.in, out, e.size)) return fail(error, "cannot write " + targets[k].string());
  }
  return true;
}

}  // namespace vorane::files
