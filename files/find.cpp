// File search: find_first, find_next, find_close and file_check. The pattern's folder goes
// through the path mapping; its last component is a wildcard matched against each name of
// that folder in code page 932 (names the code page cannot write are skipped). The matches
// are read at once, "." and ".." first as the system lists them, then the rest in byte order,
// so a search is not disturbed by files created or removed while it runs.
#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "files/files.h"
#include "files/state.h"

namespace vorane::files {
namespace {

auto& searches = detail::g_state.searches;

// WIN32_FIND_DATAA as scripts declare it: unpadded, 318 bytes.
constexpr std::uint32_t kFindRecordBytes = 318;
constexpr std::size_t kNameOffset = 44, kNameBytes = 260, kShortNameOffset = 304;

bool is_separator(char c) { return c == '\\' || c == '/'; }

void put_u32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }
void put_file_time(std::uint8_t* at, std::uint64_t value) {
  put_u32(at, static_cast<std::uint32_t>(value));
  put_u32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

bool write_find_record(std::uint32_t address, const FoundFile& file) {
  std::uint8_t record[kFindRecordBytes] = {};
  put_u32(record, file.info.attributes);
  put_file_time(record + 4, file.info.creation_time);
  put_file_time(record + 12, file.info.access_time);
  put_file_time(record + 20, file.info.write_time);
  put_u32(record + 28, static_cast<std::uint32_t>(file.info.size >> 32));
  put_u32(record + 32, static_cast<std::uint32_t>(file.info.size));
  std::memcpy(record + kNameOffset, file.name.data(), std::min(file.name.size(), kNameBytes - 1));
  static_assert(kShortNameOffset + 14 == kFindRecordBytes);  // the short name stays empty
  return vm::write_bytes(address, record, kFindRecordBytes);
}

}  // namespace

std::optional<std::vector<FoundFile>> find_files(std::string_view pattern) {
  // The last separator outside double-byte characters splits folder and wildcard.
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = 0; i < pattern.size(); i += platform::char_length(pattern, i))
    if (is_separator(pattern[i])) cut = i;
  const std::string_view wildcard = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  std::optional<std::string> folder;
  if (cut == std::string_view::npos) folder = ".";
  else if (cut == 0) folder = "/";
  else folder = platform::map_script_path(pattern.substr(0, cut));
  if (!folder || wildcard.empty()) return std::nullopt;

  DIR* dir = ::opendir(folder->c_str());
  if (!dir) return std::nullopt;
  std::vector<FoundFile> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<std::string> name = platform::utf8_to_cp932(entry->d_name);
    if (!name || name->size() >= kNameBytes || !match_wildcard(wildcard, *name)) continue;
    const std::optional<FileInfo> info = file_info(*folder + "/" + entry->d_name);
    if (info) found.push_back({*name, *info});
  }
  ::closedir(dir);
  auto rank = [](const FoundFile& f) { return f.name == "." ? 0 : f.name == ".." ? 1 : 2; };
  std::sort(found.begin(), found.end(), [&](const FoundFile& a, const FoundFile& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.name < b.name;
  });
  return found;
}

std::uint32_t bi_find_first(vm::Args args) {
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  const std::optional<std::string> pattern = vm::read_string(args.u(0));
  const std::uint32_t record = args.u(1);
  if (!pattern || !vm::accessible(record, kFindRecordBytes)) return kNone;
  std::optional<std::vector<FoundFile>> found = find_files(*pattern);
  if (!found || found->empty()) return kNone;
  write_find_record(record, found->front());
  auto search = std::make_unique<Search>();
  search->files = std::move(*found);
  search->next = 1;
  const std::uint32_t handle = searches.add(std::move(search));
  return handle != 0 ? handle : kNone;
}

std::uint32_t bi_find_next(vm::Args args) {
  Search* search = searches.find(args.u(0));
  const std::uint32_t record = args.u(1);
  if (!search || search->next >= search->files.size() || !vm::accessible(record, kFindRecordBytes)) return 0;
  write_find_record(record, search->files[search->next++]);
  return 1;
}

std::uint32_t bi_find_close(vm::Args args) { return searches.remove(args.u(0)) ? 1 : 0; }

std::uint32_t bi_file_check(vm::Args args) {
  const std::optional<std::string> pattern = vm::read_string(args.u(0));
  if (!pattern) return 0;
  const std::optional<std::vector<FoundFile>> found = find_files(*pattern);
  return found && !found->empty() ? 1 : 0;
}

}  // namespace vorane::files
