// The expandable file: what every loader reads through. A compressed file is expanded whole
// into memory when it is opened, so its reads and seeks are copies; anything else passes to
// its fast file.
// Invariant: an in-memory file's position stays within 0…size.
#include <algorithm>
#include <cstring>
#include <new>

#include "files/files.h"
#include "platform/platform.h"

namespace vorane::files {

// The ExpFile is allocated before the lookup, so a memory failure gets its own message. A failed
// lookup returns nullptr with only FastFile::open's message.
std::unique_ptr<ExpFile> ExpFile::open(std::string_view name, int also) {
  std::unique_ptr<ExpFile> file(new (std::nothrow) ExpFile);
  if (!file) {
    platform::report_error(kReportLevel, "%s", kMsgExpNoMemory);
    return nullptr;
  }
  std::optional<FastFile> fast = FastFile::open(name, also);
  if (!fast) return nullptr;

  std::uint8_t header[kPackHeaderBytes];
  const std::size_t got = fast->read(header, 4);
  const std::uint32_t magic = std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
                              std::uint32_t{header[2]} << 8 | header[3];
  // Fewer than 4 bytes or another magic means the file is read as it stands. It is rewound to 0 so
  // the first 4 bytes are read again.
  if (got < 4 || magic != kPackMagic) {
    if (fast->seek(0, 0) != 0) return nullptr;
    file->fast_ = std::move(*fast);
    return file;
  }

  const std::string shown = platform::cp932_to_utf8_lossy(name);
  auto damaged = [&] {
    platform::report_error(kReportLevel, kMsgReadFailed, shown.c_str());
    return nullptr;
  };
  if (fast->read(header + 4, 4) != 4) return damaged();
  const std::uint32_t declared = std::uint32_t{header[4]} << 24 | std::uint32_t{header[5]} << 16 |
                                 std::uint32_t{header[6]} << 8 | header[7];
  // A size the stream could never produce is refused before the block is allocated.
  const std::int64_t stream_bytes = fast->size() - static_cast<std::int64_t>(kPackHeaderBytes);
  // A size failure (-1) or a file shorter than the header makes stream_bytes negative. Example: 18
  // stream bytes hold at most 16 nine-bit codes, so the bound is 16·17/2 = 136, and a declared 137
  // is damage.
  if (stream_bytes < 0 || declared > expansion_bound(static_cast<std::uint64_t>(stream_bytes))) return damaged();
  file->data_.reset(new (std::nothrow) std::uint8_t[declared]);
  if (!file->data_) {
    platform::report_error(kReportLevel, "%s", kMsgExpNoMemory);
    return nullptr;
  }
  file->size_ = declared;
  std::optional<BitReader> reader;
  // The reader's constructor allocates its buffer, so memory failure there gets the input-buffer
  // message. The reader pulls through a pointer to the fast file, which lives as long as the
  // reader does.
  try {
    FastFile* source = &*fast;
    reader.emplace([source](std::uint8_t* buffer, std::size_t capacity) { return source->read(buffer, capacity); });
  } catch (const std::bad_alloc&) {
    platform::report_error(kReportLevel, "%s", kMsgInputBufferNoMemory);
    return nullptr;
  }
  if (!expand_codes(*reader, std::span<std::uint8_t>(file->data_.get(), declared))) return damaged();
  // This is set only after a full expansion. The fast file is then dropped on return and fast_
  // stays unopened.
  file->in_memory_ = true;
  return file;
}

std::int64_t ExpFile::size() const {
  return in_memory_ ? static_cast<std::int64_t>(size_) : fast_.size();
}

std::int64_t ExpFile::seek(std::int64_t offset, int origin) {
  if (!in_memory_) return fast_.seek(offset, origin);
  const auto size = static_cast<std::int64_t>(size_);
  std::int64_t target;
  // An unknown origin returns the position unmoved. With size 100 and position 40, seek(-50, 1)
  // gives -1 and leaves the position at 40, while seek(0, 2) gives 100.
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<std::int64_t>(position_) + offset; break;
    case 2: target = size + offset; break;
    default: return static_cast<std::int64_t>(position_);
  }
  if (target < 0 || target > size) return -1;
  position_ = static_cast<std::size_t>(target);
  return target;
}

// Both branches report true, since a fast file folds its errors into 0 bytes read.
bool ExpFile::read(void* buffer, std::size_t count, std::size_t& got) {
  if (!in_memory_) {
    got = fast_.read(buffer, count);
    return true;
  }
  got = std::min(count, size_ - position_);
  if (got > 0) std::memcpy(buffer, data_.get() + position_, got);
  position_ += got;
  return true;
}

namespace {

// Reads to the end, however the size the file gives compares with what it holds.
template <class Bytes>
std::optional<Bytes> read_whole(std::string_view name, std::size_t limit, int also) {
  std::unique_ptr<ExpFile> file = ExpFile::open(name, also);
  if (!file) return std::nullopt;
  Bytes bytes;
  const std::int64_t size = file->size();
  // The limit is checked only against the size the file reports; a size of 0 or -1 skips both the
  // check and the presize.
  if (size > 0 && static_cast<std::uint64_t>(size) > limit) return std::nullopt;
  if (size > 0) bytes.resize(static_cast<std::size_t>(size));
  std::size_t total = 0;
  for (;;) {
    // When the buffer is full it grows by half of what it holds, at least 4096 bytes. Example: a
    // reported 10000 fills, grows to 15000, the next read gives 0, and the final resize trims back
    // to 10000.
    if (total == bytes.size()) bytes.resize(total + std::max<std::size_t>(total / 2, 4096));
    std::size_t got = 0;
    if (!file->read(bytes.data() + total, bytes.size() - total, got)) return std::nullopt;
    if (got == 0) break;
    total += got;
  }
  bytes.resize(total);
  return bytes;
}

}  // namespace

std::optional<std::string> read_whole_file(std::string_view name, int also) {
  return read_whole<std::string>(name, SIZE_MAX, also);
}

// `also` is 0, so only the places FileSystem allows are searched.
std::optional<std::vector<std::uint8_t>> read_whole_file_bytes(std::string_view name, std::size_t limit) {
  return read_whole<std::vector<std::uint8_t>>(name, limit, 0);
}

}  // namespace vorane::files
