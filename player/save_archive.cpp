// The saves a game wrote, into and out of a zip. Members are named by the folder they belong
// to, "game/…" (the game folder) or "home/…" (the player's home), so that an archive made on
// one machine restores on another whose paths differ. A listing member, saves.list, keeps
// each file's kind. An archive is checked whole before anything is written: one member that
// would land outside its folder refuses all of it.
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "player/player.h"

namespace vorane::player {
namespace {

// The listing member is read for the files' kinds on import and is never restored as a file.
constexpr const char* kListingMember = "saves.list";

// name is the member prefix, "game" or "home"; folder is the host path it stands for, without a
// trailing slash.
struct Root {
  std::string name, folder;
};

// Strips every trailing slash but keeps a lone "/": "/home/a//" becomes "/home/a", while "/" stays
// "/".
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The game folder first: it may lie inside the home folder.
std::vector<Root> roots(const std::string& game_dir, const std::string& home) {
  // member_name tries roots in this order, so with home /home/a and game folder /home/a/g, the
  // file /home/a/g/s.dat becomes "game/s.dat" rather than "home/g/s.dat".
  std::vector<Root> r{{"game", without_trailing_slash(game_dir)}};
  // An empty home or "/" gets no root; otherwise every absolute path would fall under "home".
  if (!home.empty() && home != "/") r.push_back({"home", without_trailing_slash(home)});
  return r;
}

// The path must be longer than the folder plus a slash and have '/' right after the folder, so
// /home/ab/x is not under /home/a; the slash is kept, giving "game/s.dat" for /home/a/g/s.dat.
std::optional<std::string> member_name(const std::vector<Root>& rs, const std::string& path) {
  for (const Root& r : rs)
    if (path.size() > r.folder.size() + 1 && path.starts_with(r.folder) && path[r.folder.size()] == '/')
      return r.name + path.substr(r.folder.size());
  return std::nullopt;
}

// The host path a member restores to; nullopt (with the reason) when its name is absolute, has
// an empty, "." or ".." component or a backslash, or starts with no known folder.
std::optional<std::string> destination(const std::vector<Root>& rs, std::string_view name, std::string* why) {
  if (name.empty() || name.front() == '/') {
    *why = "an absolute name";
    return std::nullopt;
  }
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    *why = "a backslash or NUL in the name";
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  // Splits at every slash, keeping empty parts: "game//x" gives "game", "", "x", and a trailing
  // slash gives an empty last part, both refused below.
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (std::string_view p : parts)
    if (p.empty() || p == "." || p == "..") {
      *why = "an empty, . or .. component";
      return std::nullopt;
    }
  // A single component such as "game" or "s.dat" has no root to go under.
  if (parts.size() < 2) {
    *why = "no folder";
    return std::nullopt;
  }
  // With no "..", ".", empty part or backslash left, appending the rest of the name (which starts
  // with '/') to the root's folder keeps the path inside it: "home/.cfg/a" with home /home/a gives
  // /home/a/.cfg/a.
  for (const Root& r : rs)
    if (parts[0] == r.name) return r.folder + std::string(name.substr(parts[0].size()));
  *why = "an unknown folder \"" + std::string(parts[0]) + "\"";
  return std::nullopt;
}

// Reads exactly `size` bytes, looping because zip_fread may return fewer; nullopt when the member
// cannot be opened, ends early or fails to read.
std::optional<std::string> read_member(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return std::nullopt;
  std::string bytes(size, '\0');
  zip_int64_t got = 0;
  while (static_cast<zip_uint64_t>(got) < size) {
    const zip_int64_t n = zip_fread(file, bytes.data() + got, size - static_cast<zip_uint64_t>(got));
    if (n <= 0) break;
    got += n;
  }
  // One more read finds a member longer than its stated size, and checks the CRC at its end.
  char extra;
  const bool whole = static_cast<zip_uint64_t>(got) == size && zip_fread(file, &extra, 1) == 0;
  zip_fclose(file);
  if (!whole) return std::nullopt;
  return bytes;
}

// Turns a zip_open error code into text through a temporary zip_error_t, released before
// returning.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// Only manifest entries under a root become members; the others go to notes. With no members left,
// no zip is opened, and any failure discards the archive instead of closing it.
ArchiveResult export_saves(const std::string& game_dir, const std::string& home, const std::string& zip_path) {
  ArchiveResult result;
  const std::vector<Root> rs = roots(game_dir, home);
  std::vector<std::pair<std::string, SaveEntry>> members;
  for (const SaveEntry& e : read_manifest(game_dir)) {
    const std::optional<std::string> name = member_name(rs, e.path);
    if (!name) {
      result.notes.push_back(e.path + ": outside the game and home folders, left out");
      continue;
    }
    members.emplace_back(*name, e);
  }
  if (members.empty()) {
    result.error = "the game has written no files that can be exported";
    return result;
  }
  int code = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    result.error = "cannot make " + zip_path + ": " + zip_error_text(code);
    return result;
  }
  std::string listing;
  for (const auto& [name, entry] : members) {
    // Start 0 and length -1 take the whole file, which libzip reads at zip_close.
    zip_source_t* source = zip_source_file(archive, entry.path.c_str(), 0, -1);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      // After a failed add the source is still the caller's to free; after a successful one the
      // archive owns it.
      if (source) zip_source_free(source);
      result.error = "cannot add " + entry.path + ": " + zip_strerror(archive);
      zip_discard(archive);
      return result;
    }
    // One line per member, kind name then a tab then the member name, for example
    // "ini\tgame/x.ini".
    listing += std::string(save_kind_name(entry.kind)) + "\t" + name + "\n";
    result.members.push_back(name);
  }
  // Flag 0 means libzip neither frees nor owns `listing`, which stays alive in this scope until
  // zip_close.
  zip_source_t* source = zip_source_buffer(archive, listing.data(), listing.size(), 0);
  if (!source || zip_file_add(archive, kListingMember, source, ZIP_FL_ENC_UTF_8) < 0) {
    if (source) zip_source_free(source);
    result.error = std::string("cannot add the listing: ") + zip_strerror(archive);
    zip_discard(archive);
    return result;
  }
  if (zip_close(archive) != 0) {  // the listing's buffer is read here
    result.error = "cannot write " + zip_path + ": " + zip_strerror(archive);
    // A failed zip_close leaves the archive open, so it is discarded here.
    zip_discard(archive);
    return result;
  }
  result.ok = true;
  return result;
}

ArchiveResult import_saves(const std::string& game_dir, const std::string& home, const std::string& zip_path) {
  ArchiveResult result;
  int code = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency at open, so a damaged archive fails
  // here.
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    result.error = "cannot read " + zip_path + ": " + zip_error_text(code);
    return result;
  }
  const std::vector<Root> rs = roots(game_dir, home);
  struct Planned {
    zip_uint64_t index, size;
    std::string name, path;
  };
  std::vector<Planned> planned;
  // The listing's index and size, kept only when it is at most 1 MiB (1u << 20 bytes); a larger
  // one is skipped, and its files then count as system files.
  std::optional<std::pair<zip_uint64_t, zip_uint64_t>> listing;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // This first pass only checks and plans; it stops at the first refused member, so nothing is
  // written unless every member passes.
  for (zip_int64_t i = 0; i < count && result.error.empty(); ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      result.error = "member " + std::to_string(i) + " cannot be read";
      break;
    }
    std::string name = st.name;
    if (name == kListingMember) {
      if (st.size <= 1u << 20) listing = std::pair{index, st.size};
      continue;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // For Unix members, the upper 16 bits of the external attributes hold the file mode; members
    // recorded by other systems skip this check.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX &&
        S_ISLNK(attributes >> 16)) {
      result.error = "member \"" + name + "\" is a symbolic link";
      break;
    }
    // A folder member such as "game/sub/" is checked without its slash and then not planned; the
    // folders a file needs are made when it is restored.
    const bool folder = name.ends_with('/');
    if (folder) name.pop_back();
    std::string why;
    const std::optional<std::string> path = destination(rs, name, &why);
    if (!path) {
      result.error = "member \"" + std::string(st.name) + "\" has " + why;
      break;
    }
    if (st.size > kLargestSaveMember) {
      result.error = "member \"" + name + "\" is larger than a save file can be";
      break;
    }
    if (!folder) planned.push_back({index, st.size, name, *path});
  }
  // Still before any write, so a refused archive leaves the disk as it was.
  if (!result.error.empty()) {
    result.error = zip_path + " refused, nothing restored: " + result.error;
    zip_discard(archive);
    return result;
  }
  // Each restored file's kind, from the listing (a file missing from it counts as a save).
  std::map<std::string, SaveKind> kinds;
  // Each listing line is split at its first tab; a line without a tab or with an unknown kind is
  // ignored, and an unreadable listing leaves `kinds` empty.
  if (listing)
    if (const std::optional<std::string> text = read_member(archive, listing->first, listing->second)) {
      std::istringstream in(*text);
      std::string line;
      while (std::getline(in, line))
        if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
          for (SaveKind k : {SaveKind::system_file, SaveKind::ini, SaveKind::stream, SaveKind::settings})
            if (line.compare(0, tab, save_kind_name(k)) == 0) kinds[line.substr(tab + 1)] = k;
    }
  // Records each restored path in the game folder's list, so a later --list-saves or
  // --export-saves includes it.
  SaveManifest manifest(game_dir);
  for (const Planned& p : planned) {
    const std::optional<std::string> bytes = read_member(archive, p.index, p.size);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(p.path).parent_path(), error);
    // A failure stops here; the files restored before it stay written and recorded.
    if (!bytes || error || !platform::write_file_atomically(p.path, *bytes)) {
      result.error = "cannot restore " + p.name + " to " + p.path;
      zip_discard(archive);
      return result;
    }
    const auto kind = kinds.find(p.name);
    // A file the listing does not name is recorded as a system file.
    manifest.note(kind == kinds.end() ? SaveKind::system_file : kind->second, p.path);
    result.members.push_back(p.name);
  }
  // The archive was opened read-only, so discarding it only closes it.
  zip_discard(archive);
  result.ok = true;
  return result;
}

}  // namespace vorane::player
