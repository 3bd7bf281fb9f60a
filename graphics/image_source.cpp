// Where decoders read from: a file through the file layer (so pictures come from disk, the
// secondary root, archives or compressed files alike) or bytes in memory; and the bound that
// ties a decoded size to the file it came from.
#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "files/files.h"
#include "graphics/image_files.h"

namespace vorane::graphics {
namespace {

class FileSource final : public ImageSource {
 public:
  explicit FileSource(std::unique_ptr<files::ExpFile> file) : file_(std::move(file)) {}
  // The lower layer may return short counts; keep reading until the end.
  std::size_t read(void* buffer, std::size_t count) override {
    std::size_t total = 0;
    while (total < count) {
      std::size_t got = 0;
      if (!file_->read(static_cast<std::uint8_t*>(buffer) + total, count - total, got) || got == 0) break;
      total += got;
    }
    return total;
  }
  bool seek(std::uint64_t position) override {
    return position <= size() && file_->seek(static_cast<std::int64_t>(position), 0) == static_cast<std::int64_t>(position);
  }
  std::uint64_t size() const override { return static_cast<std::uint64_t>(std::max<std::int64_t>(file_->size(), 0)); }

 private:
  std::unique_ptr<files::ExpFile> file_;
};

}  // namespace

std::size_t MemorySource::read(void* buffer, std::size_t count) {
  const std::size_t n = std::min(count, bytes_.size() - position_);
  if (n) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

bool MemorySource::seek(std::uint64_t position) {
  if (position > bytes_.size()) return false;
  position_ = static_cast<std::size_t>(position);
  return true;
}

std::unique_ptr<ImageSource> open_image_source(std::string_view name) {
  std::unique_ptr<files::ExpFile> file = files::ExpFile::open(name);
  if (!file) return nullptr;
  return std::unique_ptr<ImageSource>(new (std::nothrow) FileSource(std::move(file)));
}

void map_pixel_pages(const Plane& plane) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(4096);
  const auto first = reinterpret_cast<std::uintptr_t>(plane.bits) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(plane.bits) + static_cast<std::uintptr_t>(plane.pitch) * static_cast<std::uintptr_t>(plane.height);
  // Best effort: older kernels refuse the advice and the pages fault in as usual.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)plane;
#endif
}

bool justified_by_file(std::uint64_t decoded_bytes, std::uint64_t file_bytes, std::uint64_t ratio) {
  if (decoded_bytes <= kFreeDecodedBytes) return true;
  // file_bytes × ratio cannot overflow for any file and ratio used here, but stay safe.
  return file_bytes != 0 && decoded_bytes / ratio <= file_bytes;
}

}  // namespace vorane::graphics
