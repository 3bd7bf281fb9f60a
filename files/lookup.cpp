// The lower layer: plain files through the script-path mapping, the secondary data root with
// CD-DIR, and the archive lookup that tries every leading directory of a name as an archive.
// Invariants: the scan never looks at the trail byte of a double-byte character, so 表 (0x95
// 0x5C) never splits a name; a damaged archive ends the lookup instead of letting a later
// archive answer; a member's reads and seeks never leave [offset, offset + size).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files/files.h"
#include "files/state.h"
#include "platform/platform.h"

namespace vorane::files {
namespace {

// A reference into the shared state, so what configure stores here is what options() returns and
// what every lookup below reads.
FileOptions& configured = detail::g_state.options;

// Used only to turn CP932 names into text for error reports.
std::string shown(std::string_view name) { return platform::cp932_to_utf8_lossy(name); }

int open_regular(const std::string& host_path) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Directories and other non-regular files count as not found, so a directory named like an
  // archive or a member never opens.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // The advice is only a hint, and its result is ignored.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The secondary root's host path for `name`: its drive dropped, CD-DIR put in front of a
// directory that does not start at the root. Empty when there is no root or no conversion.
std::string secondary_path(std::string_view name) {
  if (configured.secondary_root.empty()) return {};
  // A drive is dropped first: "C:\data\a.bin" becomes "\data\a.bin", which starts at the root and
  // gets no CD-DIR, while "data\a.bin" with CD-DIR "cd\" becomes "cd\data\a.bin" and then
  // "cd/data/a.bin".
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  std::string script;
  if (name.empty() || !is_separator(name[0])) script = configured.cd_dir;
  script += name;
  std::optional<std::string> relative = platform::cp932_to_utf8(script);
  if (!relative) return {};
  std::replace(relative->begin(), relative->end(), '\\', '/');
  return platform::resolve_host_path(configured.secondary_root + "/" + *relative);
}

std::int64_t fd_size(int fd) {
  struct stat st;
  // -1 when fstat fails; the archive lookup clamps that to 0.
  return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

}  // namespace

void configure(const FileOptions& options) {
  configured = options;
  // When neither of the two low bits is set, both are set, so a lookup never has no way to look.
  if ((configured.file_system & 3) == 0) configured.file_system = 3;
  // The trailing backslash lets secondary_path join CD-DIR and a name directly: "save" becomes
  // "save\".
  if (!configured.cd_dir.empty() && !is_separator(configured.cd_dir.back())) configured.cd_dir += '\\';
}

const FileOptions& options() { return configured; }

struct FastFileAccess {
  static FastFile plain(int fd) {
    FastFile file;
    file.fd_ = fd;
    return file;
  }
  // The archive's descriptor becomes the member's, and position_ starts at the member's first
  // byte.
  static void make_member(FastFile& file, std::uint64_t offset, std::uint64_t size) {
    file.member_ = true;
    file.offset_ = offset;
    file.size_ = size;
    file.position_ = offset;
  }
  static int fd(const FastFile& file) { return file.fd_; }
};

FastFile::~FastFile() {
  if (fd_ >= 0) ::close(fd_);
}

FastFile::FastFile(FastFile&& other) noexcept { *this = std::move(other); }

FastFile& FastFile::operator=(FastFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, so its destructor does not close the descriptor now owned here.
    fd_ = std::exchange(other.fd_, -1);
    member_ = other.member_;
    offset_ = other.offset_;
    size_ = other.size_;
    position_ = other.position_;
  }
  return *this;
}

std::optional<FastFile> FastFile::open_plain(std::string_view name) {
  // The mapped script path is tried first and the secondary root second, and the first regular
  // file wins.
  if (std::optional<std::string> host = platform::map_script_path(name)) {
    const int fd = open_regular(*host);
    if (fd >= 0) return FastFileAccess::plain(fd);
  }
  const std::string secondary = secondary_path(name);
  if (!secondary.empty()) {
    const int fd = open_regular(secondary);
    if (fd >= 0) return FastFileAccess::plain(fd);
  }
  return std::nullopt;
}

std::optional<FastFile> FastFile::open(std::string_view name, int also) {
  // `also` adds lookup bits for this call only.
  const int file_system = configured.file_system | also;
  if (file_system & kAsPlainFiles) {
    if (std::optional<FastFile> plain = open_plain(name)) return plain;
    if (!(file_system & kInArchives)) {
      platform::report_error(kReportLevel, kMsgOpenFailed, shown(name).c_str());
      return std::nullopt;
    }
  }

  // Separators from the second character up to the one before the last, whole characters.
  for (std::size_t p = 0; p < name.size(); p += platform::char_length(name, p)) {
    // For "a\b\c.dat", the loop tries "a.bin" with member "b\c.dat", then "a\b.bin" with member
    // "c.dat". A leading separator would give an empty archive name, and a trailing one an empty
    // member, so both are skipped.
    if (p == 0 || p + 1 >= name.size() || !is_separator(name[p])) continue;
    const std::string_view member = name.substr(p + 1);
    std::string archive_name(name.substr(0, p));
    archive_name += ".bin";
    // Archives themselves are looked up as plain files, whatever the file-system bits say.
    std::optional<FastFile> archive = open_plain(archive_name);
    if (!archive) continue;

    const int fd = FastFileAccess::fd(*archive);
    ArchiveIndex index;
    const ArchiveStatus status = read_archive_index(
        [fd](void* out, std::size_t n) {
          auto* bytes = static_cast<std::uint8_t*>(out);
          while (n > 0) {
            const ssize_t got = ::read(fd, bytes, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            n -= static_cast<std::size_t>(got);
          }
          return true;
        },
        static_cast<std::uint64_t>(std::max<std::int64_t>(fd_size(fd), 0)), index);
    if (status == ArchiveStatus::no_memory) {
      platform::report_error(kReportLevel, "%s", kMsgFastNoMemory);
      return std::nullopt;
    }
    if (status != ArchiveStatus::ok) {
      platform::report_error(kReportLevel, kMsgReadFailed, shown(archive_name).c_str());
      return std::nullopt;
    }
    const std::optional<ArchiveEntry> entry = index.find(member);
    if (!entry) continue;  // the archive closes as it goes out of scope
    if (::lseek(fd, entry->offset, SEEK_SET) < 0) {
      platform::report_error(kReportLevel, kMsgSeekFailed, shown(name).c_str());
      return std::nullopt;
    }
    // The archive handle itself becomes the member handle, so no second descriptor is opened.
    FastFileAccess::make_member(*archive, entry->offset, entry->size);
    return archive;
  }
  platform::report_error(kReportLevel, kMsgOpenFailed, shown(name).c_str());
  return std::nullopt;
}

std::size_t FastFile::read(void* buffer, std::size_t count) {
  if (fd_ < 0) return 0;
  if (member_) {
    // left is the number of bytes from position_ to the member's end, and 0 once position_ is past
    // it. With offset 100, size 50 and position 140, left is 10, so a read of 64 gets 10.
    const std::uint64_t left = offset_ + size_ - std::min(position_, offset_ + size_);
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    // A member reads by absolute offset and leaves the descriptor's own offset alone; a plain file
    // reads from the descriptor and advances it.
    const ssize_t got = member_ ? ::pread(fd_, bytes + total, count - total, static_cast<off_t>(position_ + total))
                                : ::read(fd_, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  position_ += total;
  return total;
}

std::int64_t FastFile::seek(std::int64_t offset, int origin) {
  if (fd_ < 0) return -1;
  if (!member_) {
    if (origin < 0 || origin > 2) return -1;
    const off_t at = ::lseek(fd_, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
  }
  const auto size = static_cast<std::int64_t>(size_);
  const auto base = static_cast<std::int64_t>(offset_);
  std::int64_t target;
  switch (origin) {
    case 0:
      // Member targets must lie in [0, size] from the member's start, and the result is relative
      // to that start. With size 50, origin 2 and offset -10, the target is base + 40 and the
      // result is 40.
      if (offset < 0 || offset > size) return -1;
      target = base + offset;
      break;
    case 1:
      target = static_cast<std::int64_t>(position_) + offset;
      if (target < base || target > base + size) return -1;
      break;
    case 2:
      if (offset > 0 || offset < -size) return -1;
      target = base + size + offset;
      break;
    default:
      return offset;
  }
  position_ = static_cast<std::uint64_t>(target);
  return target - base;
}

std::int64_t FastFile::size() const {
  if (fd_ < 0) return -1;
  // A plain file's size comes from fstat each time; a member's size is its recorded length.
  return member_ ? static_cast<std::int64_t>(size_) : fd_size(fd_);
}

bool FastFile::read_u8(std::uint8_t& value) { return read(&value, 1) == 1; }

bool FastFile::read_u16(std::uint16_t& value) {
  std::uint8_t b[2];
  if (read(b, 2) != 2) return false;
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool FastFile::read_f32(float& value) {
  std::uint8_t b[4];
  if (read(b, 4) != 4) return false;
  // The word is assembled little-endian and then its bits are copied, so the host's byte order
  // does not matter.
  const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                             std::uint32_t{b[3]} << 24;
  std::memcpy(&value, &bits, 4);
  return true;
}

}  // namespace vorane::files
